// The maker's pages the About dialog opens, fixed when the interface is built.

export const PRIVACY_URL = 'https://quillmoor.app/privacy';
export const TERMS_URL = 'https://quillmoor.app/terms';
