// The guided tour's six steps over the live window: what each points at,
// what it says, and what the user does that moves it on by itself.

export type CardPosition = 'bottom' | 'right' | 'left' | 'top';

/** What the auto-advance compares: the filters and the saved scopes (bookmarks not counted). */
export interface TourSnapshot {
  hasActiveFilters: boolean;
  scopeCount: number;
}

export interface WalkthroughStep {
  id: string;
  /** The element with the matching `data-walkthrough`, or none for a centred card. */
  target: string | null;
  title: string;
  description: string;
  position: CardPosition;
  advancesWhen?: (now: TourSnapshot, before: TourSnapshot) => boolean;
}

const anchor = (name: string) => `[data-walkthrough="${name}"]`;

export const WALKTHROUGH_STEPS: readonly WalkthroughStep[] = [
  {
    id: 'how-it-works',
    target: null,
    title: 'How Quillmoor works',
    description:
      'Your files never move. Quillmoor indexes where they already live, so everything from here is about finding: point it at your folders, filter down to what you want, and save that filter so it keeps working.',
    position: 'bottom',
  },
  {
    id: 'sources-panel',
    target: anchor('sources-panel'),
    title: 'Your Sources',
    description:
      'These are the folders and accounts feeding your index — everything Quillmoor can find lives in one of them. Add more any time; nothing gets moved or copied.',
    position: 'right',
  },
  {
    id: 'filter-bar',
    target: anchor('filter-bar'),
    title: 'Find anything',
    description:
      'Looking for the file someone sent you last Tuesday? Type a few letters of its name, or filter by type or date. Try one now — filters combine, and they search across every source at once.',
    position: 'bottom',
    advancesWhen: (now, before) => now.hasActiveFilters && !before.hasActiveFilters,
  },
  {
    id: 'save-scope',
    target: anchor('save-scope'),
    title: 'Save it as a Scope',
    description:
      'Found something worth keeping? Save the filter as a Scope. It lands in your sidebar and keeps finding matching files as they arrive, change, or move — you never run that search again.',
    position: 'bottom',
    advancesWhen: (now, before) => now.scopeCount > before.scopeCount,
  },
  {
    id: 'saved-scopes',
    target: anchor('saved-scopes'),
    title: 'Your Scopes',
    description:
      'Saved Scopes live in your sidebar. Click one to jump straight back to those files — always current, across every source. This is the payoff: the finding stays done.',
    position: 'right',
  },
  {
    id: 'send-feedback',
    target: anchor('send-feedback'),
    title: 'Share Your Feedback',
    description:
      'Found a bug, have an idea, or just want to tell us what you think? Click here anytime to send us feedback — we read every message and use it to make Quillmoor better.',
    position: 'bottom',
  },
];
