// Whether a dialog is open: global shortcuts stand aside while it is. Each
// modal frame writes its own open state here (the last write wins); dialogs
// that draw their own overlay set and clear it themselves.

import { Value } from './value.svelte';

export const modalOpen = new Value(false);
