// A click on a dialog's dimmed layer, outside its panel, dismisses it; a
// press that began inside the panel and ended outside it is a drag, not a
// dismissal.

export function layerDismiss(dismiss: () => void) {
  let pressStartedOnLayer = false;
  return {
    onmousedown(event: MouseEvent) {
      pressStartedOnLayer = event.target === event.currentTarget;
    },
    onclick(event: MouseEvent) {
      if (pressStartedOnLayer && event.target === event.currentTarget) dismiss();
      pressStartedOnLayer = false;
    },
  };
}
