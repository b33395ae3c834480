import { describe, expect, it } from 'vitest';

import { feedbackMailto, operatingSystemName } from './feedbackMail';

describe('the system named in the feedback', () => {
  it.each([
    { ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', platform: 'darwin', os: 'macOS' },
    { ua: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', platform: 'windows', os: 'Windows' },
    { ua: 'Mozilla/5.0 (X11; Ubuntu; LINUX x86_64) AppleWebKit/605.1.15', platform: 'linux', os: 'Linux' },
    { ua: 'Mozilla/5.0 (X11; FreeBSD amd64)', platform: 'freebsd', os: 'freebsd' },
    { ua: 'Mozilla/5.0 (X11; FreeBSD amd64)', platform: '', os: 'Unknown OS' },
  ])('$os from "$ua"', ({ ua, platform, os }) => {
    expect(operatingSystemName(ua, platform)).toBe(os);
  });
});

describe('the feedback message', () => {
  const decode = (url: string) => {
    const [address, query] = url.slice('mailto:'.length).split('?');
    const params = Object.fromEntries(query.split('&').map((pair) => pair.split('=').map(decodeURIComponent)));
    return { address, ...params };
  };
  const text = { version: '1.8.2', os: 'Linux' };

  it('keeps "&" and "?" of the summary by encoding them, with the details above the diagnostics', () => {
    const url = feedbackMailto(
      { ...text, summary: '  Crash & burn? ', details: '  Steps:\n1. open  ' },
      'team@example.org',
    );
    expect(url).not.toMatch(/Crash &|burn\?/);
    expect(decode(url)).toEqual({
      address: 'team@example.org',
      subject: 'Quillmoor Feedback: Crash & burn?',
      body: 'Steps:\n1. open\n\n---\nApp: Quillmoor 1.8.2\nOS: Linux',
    });
  });

  it('starts the body with the diagnostics when the details are blank', () => {
    const { body } = decode(feedbackMailto({ ...text, summary: 'Idea', details: '  ' }, 'a@b.c')) as { body: string };
    expect(body).toBe('---\nApp: Quillmoor 1.8.2\nOS: Linux');
  });
});
