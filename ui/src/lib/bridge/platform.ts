import { platformString } from './native';

let mac: boolean | null = null;
let autostart: boolean | null = null;

/** The keyboard's macOS test: computed on first use and kept. */
export function isMacPlatform(): boolean {
  mac ??= platformString().toUpperCase().includes('MAC');
  return mac;
}

/** Whether the platform has an autostart handler: macOS, Windows, and Linux's autostart entries. */
export function hasAutostartHandler(platform: string): boolean {
  return /MAC|WIN|LINUX/.test(platform.toUpperCase());
}

/** Launch at login where the platform has an autostart handler; computed on first use and kept. */
export function launchAtLoginAvailable(): boolean {
  autostart ??= hasAutostartHandler(platformString());
  return autostart;
}

/** The theme engine's Linux test. */
export function isLinuxPlatform(platform: string = platformString()): boolean {
  return platform.toLowerCase().includes('linux');
}

/** What separates the parts of a path: "/" alone on Linux, where "\" is a name character like any other; "/" or "\" elsewhere. */
export function pathSeparators(linux: boolean = isLinuxPlatform()): RegExp {
  return linux ? /\// : /[/\\]/;
}

/** The path with every separator written "/": unchanged on Linux. */
export function withForwardSlashes(path: string, linux: boolean = isLinuxPlatform()): string {
  return linux ? path : path.replace(/\\/g, '/');
}

/** The path as compared with another: separators written "/", no trailing "/". */
export function comparablePath(path: string, linux: boolean = isLinuxPlatform()): string {
  return withForwardSlashes(path, linux).replace(/\/+$/, '');
}

/** User-agent tests used by the welcome and feedback texts. */
export function userAgentIsMac(ua: string = navigator.userAgent): boolean {
  return /mac/i.test(ua);
}
export function userAgentIsWindows(ua: string = navigator.userAgent): boolean {
  return /windows/i.test(ua);
}
/** The system drive root the preferences show. */
export function systemDriveRoot(ua: string = navigator.userAgent): string {
  return userAgentIsWindows(ua) ? 'C:\\' : '/';
}
