import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import { bridge } from '../../test/fakeBridge';

import BatchRenameDialog from './BatchRenameDialog.svelte';

const files = [
  { id: 1, name: 'a.txt', modifiedAt: 0 },
  { id: 2, name: 'b.txt', modifiedAt: 0 },
];

describe('the batch rename dialog', () => {
  it('closes only the Add Rule menu on Escape, and says when it opens with the rules of last time', async () => {
    const user = userEvent.setup();
    bridge.answer('get_rename_presets', '[]');
    const onClose = vi.fn();
    const view = render(BatchRenameDialog, { open: true, files, onClose, onRename: vi.fn() });
    expect(screen.queryByTestId('rename-rules-carried')).toBeNull();

    await user.click(screen.getByTestId('add-rule'));
    await user.click(screen.getByRole('menuitem', { name: 'Numbering' }));
    await user.click(screen.getByTestId('add-rule'));
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledOnce();

    // Opened again, the numbering rule is still there and the dialog says so.
    await view.rerender({ open: false });
    await view.rerender({ open: true });
    expect(screen.getAllByTestId('rename-rule')).toHaveLength(2);
    expect(screen.getByTestId('rename-rules-carried').textContent).toContain('Rules kept from your last batch rename');
    await user.click(screen.getByTestId('rename-start-over'));
    expect(screen.getAllByTestId('rename-rule')).toHaveLength(1);
    expect(screen.queryByTestId('rename-rules-carried')).toBeNull();
  });
});
