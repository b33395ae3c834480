// Whether help is shown and at which topic: any part of the window opens it here.

import { hasTopic } from '$lib/help/topics';

class HelpOpener {
  isOpen = $state(false);
  currentTopicId = $state<string | null>(null);

  /** Opens at the topic; an unknown one opens the introduction, none the dialog's choice. */
  open(topicId?: string): void {
    this.currentTopicId = topicId === undefined ? null : hasTopic(topicId) ? topicId : 'getting-started';
    this.isOpen = true;
  }

  close(): void {
    this.isOpen = false;
    this.currentTopicId = null;
  }
}

export const helpOpener = new HelpOpener();
