import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FEEDBACK_ADDRESS } from '$lib/sendFeedback/feedbackMail';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';

import FeedbackDialog from './FeedbackDialog.svelte';

const sendButton = () => screen.getByTestId('feedback-send') as HTMLButtonElement;
const summary = () => screen.getByPlaceholderText("One line — what's this about?") as HTMLInputElement;
const openedUrls = () =>
  bridge.calls.filter((c) => c.command === 'plugin:opener|open_url').map((c) => String(c.args.url));

function show() {
  const onClose = vi.fn();
  const view = render(FeedbackDialog, { open: true, onClose });
  return { onClose, view };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('plugin:app|version', '1.8.2');
  bridge.answer('plugin:opener|open_url', null);
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
});
afterEach(cleanup);

describe('sending feedback', () => {
  it('sends nothing while the summary is blank, by button or Enter', async () => {
    show();
    expect(sendButton().disabled).toBe(true);
    await userEvent.type(summary(), '   {Enter}');
    expect(sendButton().disabled).toBe(true);
    expect(openedUrls()).toEqual([]);
  });

  it('hands the message to the mail application and thanks the user on their return', async () => {
    const { onClose } = show();
    await userEvent.type(summary(), 'Tags & labels?');
    await userEvent.type(screen.getByPlaceholderText("Anything else you'd like to share?"), 'They vanish');
    await userEvent.click(sendButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const url = openedUrls()[0];
    expect(
      url.startsWith(`mailto:${FEEDBACK_ADDRESS}?subject=Quillmoor%20Feedback%3A%20Tags%20%26%20labels%3F&body=`),
    ).toBe(true);
    expect(decodeURIComponent(url.split('&body=')[1])).toMatch(/^They vanish\n\n---\nApp: Quillmoor 1\.8\.2\nOS: /);

    expect(screen.queryByTestId('feedback-thanks')).toBeNull();
    await fireEvent.focus(window);
    expect(screen.getByText('Thank you!')).toBeTruthy();
    await userEvent.click(screen.getByText("You're welcome"));
    await waitFor(() => expect(screen.queryByTestId('feedback-thanks')).toBeNull());
    await fireEvent.focus(window);
    expect(screen.queryByTestId('feedback-thanks')).toBeNull();
  });

  it('says "unknown" for a version it cannot read', async () => {
    bridge.fail('plugin:app|version', 'no');
    show();
    await userEvent.type(summary(), 'Hi{Enter}');
    await waitFor(() => expect(openedUrls()).toHaveLength(1));
    expect(decodeURIComponent(openedUrls()[0])).toContain('App: Quillmoor unknown');
  });

  it('keeps the text and says where to write when no mail application opens', async () => {
    bridge.fail('plugin:opener|open_url', 'no handler for mailto');
    const { onClose } = show();
    await userEvent.type(summary(), 'Crash on start{Enter}');
    await waitFor(() =>
      expect(toasts.current.map((t) => t.message)).toEqual([
        `Couldn't open your email app. You can email ${FEEDBACK_ADDRESS} directly.`,
      ]),
    );
    expect(onClose).not.toHaveBeenCalled();
    expect(summary().value).toBe('Crash on start');
    expect(sendButton().disabled).toBe(false);
    await fireEvent.focus(window);
    expect(screen.queryByTestId('feedback-thanks')).toBeNull();
  });

  it('starts empty every time it opens, and limits the lengths of its fields', async () => {
    const { view } = show();
    await userEvent.type(summary(), 'Draft');
    await view.rerender({ open: false });
    await view.rerender({ open: true });
    expect(summary().value).toBe('');
    expect(summary().maxLength).toBe(120);
    expect((screen.getByPlaceholderText("Anything else you'd like to share?") as HTMLTextAreaElement).maxLength).toBe(
      1000,
    );
  });
});
