// What says that the window's web process died under a course, where the
// driver only answers that the session is gone: the program's log lines
// about its page's web process ending and the kernel's crash lines, both
// from a mark taken when the session started.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const PAGE_ENDED = "the page's web process ended";
const KERNEL_CRASH = /segfault|general protection/i;

// The driver's answers when the page it drove is gone.
export const SESSION_LOST = /page crash or hang|invalid session id/i;

function sizeOf(file) {
  try {
    return fs.statSync(file).size;
  } catch {
    return 0;
  }
}

// Seconds since boot, the clock of the kernel log's time stamps.
function uptime() {
  return Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
}

// The program log of a home whose state folder is `stateHome`.
export function programLog(stateHome) {
  return path.join(stateHome, 'com.quillmoor', 'quillmoor.log');
}

export function markPageEnds(stateHome) {
  const log = programLog(stateHome);
  return { log, offset: sizeOf(log), since: uptime() };
}

function logLinesSince({ log, offset }) {
  try {
    const text = fs.readFileSync(log).subarray(offset).toString();
    return text.split('\n').filter((line) => line.includes(PAGE_ENDED));
  } catch {
    return [];
  }
}

// The kernel's crash lines stamped after `since`; null when the kernel log cannot be read.
export function kernelCrashesSince(since) {
  let text;
  try {
    text = execFileSync('dmesg', { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  } catch {
    return null;
  }
  return text.split('\n').filter((line) => {
    const stamp = line.match(/^\[\s*(\d+\.\d+)\]/);
    return stamp && Number(stamp[1]) >= since && KERNEL_CRASH.test(line);
  });
}

// Plain words on the web process's ends since `mark`, or null when nothing says it died.
export function describePageEnds(mark) {
  const ends = logLinesSince(mark);
  const kernel = kernelCrashesSince(mark.since);
  if (ends.length === 0 && !kernel?.length) return null;
  const lines = [
    ends.length
      ? `The window's web process died ${ends.length} time(s) under this course; the program logged:`
      : "The program logged no end of its window's web process, but the kernel logged crashes meanwhile:",
    ...ends.map((line) => `  ${line}`)
  ];
  if (kernel === null) lines.push('The kernel log (dmesg) is not readable here.');
  else if (kernel.length) {
    if (ends.length) lines.push('The kernel logged (any program of the machine):');
    lines.push(...kernel.map((line) => `  ${line}`));
  }
  return lines.join('\n');
}
