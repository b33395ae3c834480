export type PaneId = 'left' | 'right';
