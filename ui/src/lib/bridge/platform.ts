import { platformString } from './native';

let mac: boolean | null = null;
let autostart: boolean | null = null;

/** The keyboard's macOS test: computed on first use and kept. */
export function isMacPlatform(): boolean {
  mac ??= platformString().toUpperCase().includes('MAC');
  return mac;
}

/** Launch at login is offered on macOS and Windows builds only. */
export function launchAtLoginAvailable(): boolean {
  autostart ??= /MAC|WIN/.test(platformString().toUpperCase());
  return autostart;
}

/** The theme engine's Linux test. */
export function isLinuxPlatform(platform: string = platformString()): boolean {
  return platform.toLowerCase().includes('linux');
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
