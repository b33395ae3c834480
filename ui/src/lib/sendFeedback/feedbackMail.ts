// The feedback message handed to the user's mail application: the summary
// as its subject, the details and a short note of version and system as its
// body. Nothing is sent by Quillmoor itself.

import { platformString, userAgentIsMac, userAgentIsWindows } from '$lib/bridge';

/** Where feedback goes; fixed when the interface is built. */
export const FEEDBACK_ADDRESS: string = import.meta.env.VITE_FEEDBACK_ADDRESS || 'feedback@quillmoor.app';

export const SUMMARY_MAX = 120;
export const DETAILS_MAX = 1000;

/** The system's name as the diagnostics give it. */
export function operatingSystemName(
  userAgent: string = navigator.userAgent,
  platform: string = platformString(),
): string {
  if (userAgentIsMac(userAgent)) return 'macOS';
  if (userAgentIsWindows(userAgent)) return 'Windows';
  if (/linux/i.test(userAgent)) return 'Linux';
  return platform || 'Unknown OS';
}

export interface FeedbackText {
  summary: string;
  details: string;
  version: string;
  os: string;
}

/** The "mailto:" address of the message, subject and body percent-encoded. */
export function feedbackMailto({ summary, details, version, os }: FeedbackText, address = FEEDBACK_ADDRESS): string {
  const subject = `Quillmoor Feedback: ${summary.trim()}`;
  const diagnostics = `---\nApp: Quillmoor ${version}\nOS: ${os}`;
  const body = details.trim() ? `${details.trim()}\n\n${diagnostics}` : diagnostics;
  return `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
