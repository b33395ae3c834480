import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ConnectionField, ProtocolDescriptor } from '$lib/bridge';
import { splitValues, validateFields } from '$lib/sources/networkForm.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { scopes } from '$lib/state/scopes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { bridge } from '../../test/fakeBridge';
import { networkSource } from '../../test/sourceFixtures';

import AddNetworkSourceDialog from './AddNetworkSourceDialog.svelte';
import Sidebar from '$lib/sidebar/Sidebar.svelte';

const field = (
  key: string,
  label: string,
  kind: ConnectionField['kind'],
  more: Partial<ConnectionField> = {},
): ConnectionField => ({
  key,
  label,
  kind,
  required: false,
  secret: false,
  ...more,
});
const noCapabilities = { atomicRename: false, serverSideCopy: true, cursorSync: false };

// As the native side publishes them, sorted by display name.
const s3: ProtocolDescriptor = {
  id: 's3',
  displayName: 'Amazon S3',
  capabilities: noCapabilities,
  fields: [
    field('bucket', 'Bucket name', 'text', { required: true, placeholder: 'e.g. my-bucket' }),
    field('region', 'Region', 'text', { required: true, defaultValue: 'us-east-1', placeholder: 'e.g. us-east-1' }),
    field('access_key_id', 'Access key ID', 'text', { required: true, placeholder: 'e.g. AKIA…' }),
    field('secret_access_key', 'Secret access key', 'password', { required: true, secret: true }),
    field('base_prefix', 'Base prefix (optional)', 'text', { placeholder: 'e.g. photos/2024' }),
    field('endpoint_url', 'Endpoint URL (optional)', 'text', { placeholder: 'e.g. https://objects.example:9000' }),
    field('path_style', 'Path-style addressing', 'toggle', { defaultValue: false }),
    field('allow_insecure', 'Allow insecure HTTP', 'toggle', { defaultValue: false }),
    field('allow_untrusted_cert', 'Trust self-signed certificate', 'toggle', { defaultValue: false }),
  ],
};
const webdav: ProtocolDescriptor = {
  id: 'webdav',
  displayName: 'WebDAV',
  capabilities: { ...noCapabilities, atomicRename: true },
  fields: [
    field('server_url', 'Server URL', 'text', {
      required: true,
      placeholder: 'e.g. https://cloud.example/remote.php/dav/files/username/',
    }),
    field('username', 'Username', 'text', { required: true }),
    field('password', 'Password', 'password', { required: true, secret: true }),
    field('base_path', 'Base folder (optional)', 'text'),
    field('allow_insecure', 'Allow insecure HTTP', 'toggle', { defaultValue: false }),
    field('allow_untrusted_cert', 'Trust self-signed certificate', 'toggle', { defaultValue: false }),
  ],
};

const input = (key: string) => document.getElementById(`network-field-${key}`) as HTMLInputElement;
const testButton = () => screen.getByTestId('network-test-connection') as HTMLButtonElement;
const addButton = () => screen.getByTestId('network-add-source') as HTMLButtonElement;
const sent = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

function showDialog(protocols: ProtocolDescriptor[], onAdded = vi.fn()) {
  render(AddNetworkSourceDialog, { protocols, open: true, onAdded });
  return onAdded;
}

async function chooseWebdav(password = 'pw') {
  await userEvent.selectOptions(screen.getByTestId('network-protocol-select'), 'webdav');
  await userEvent.type(input('server_url'), 'http://127.0.0.1:8080/dav/');
  await userEvent.type(input('username'), 'alice');
  if (password) await userEvent.type(input('password'), password);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  scopes.current = [];
  sources.current = [];
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the network form', () => {
  it('tests a WebDAV share, shows a refused login, then adds it with the password kept apart', async () => {
    const onAdded = showDialog([s3, webdav]);
    await chooseWebdav('wrong');
    expect((input('allow_insecure') as HTMLInputElement).checked).toBe(false);
    bridge.fail('test_network_connection', 'Authentication failed: the server refused the username or password');
    await userEvent.click(testButton());
    await waitFor(() =>
      expect(screen.getByTestId('network-error').textContent).toContain(
        'Authentication failed: the server refused the username or password',
      ),
    );
    expect(addButton().disabled).toBe(true);

    // The refusal answered the old password: correcting it takes the refusal away.
    await userEvent.clear(input('password'));
    expect(screen.queryByTestId('network-error')).toBeNull();
    await userEvent.type(input('password'), 'right');
    bridge.answer('test_network_connection', { message: '3 items at the root', displayEndpoint: '127.0.0.1:8080/dav' });
    await userEvent.click(testButton());
    await waitFor(() => expect(addButton().disabled).toBe(false));
    expect(screen.getByTestId('network-test-result').textContent?.trim()).toBe(
      'Connected to 127.0.0.1:8080/dav — 3 items at the root',
    );
    expect(screen.queryByTestId('network-error')).toBeNull();

    await userEvent.type(document.getElementById('network-source-name')!, '  Team share ');
    const share = networkSource(7, 'Team share');
    bridge.answer('add_network_source', { type: 'success', source: share });
    await userEvent.click(addButton());
    await waitFor(() => expect(onAdded).toHaveBeenCalledOnce());

    const config = {
      server_url: 'http://127.0.0.1:8080/dav/',
      username: 'alice',
      allow_insecure: false,
      allow_untrusted_cert: false,
    };
    expect(sent('test_network_connection').at(-1)).toEqual({
      protocol: 'webdav',
      config,
      secrets: { password: 'right' },
    });
    expect(sent('add_network_source')).toEqual([
      { protocol: 'webdav', config, secrets: { password: 'right' }, name: 'Team share' },
    ]);
    expect(sources.current.map((s) => s.id)).toEqual([7]);
    await waitFor(() => expect(screen.queryByTestId('add-network-source-dialog')).toBeNull());
  });

  it('sends nothing while a required field is empty, and says which', async () => {
    showDialog([s3, webdav]);
    await chooseWebdav('');
    await userEvent.click(testButton());
    expect(screen.getByText('Password is required')).toBeTruthy();
    expect(sent('test_network_connection')).toEqual([]);
    await userEvent.type(input('password'), 'p');
    expect(screen.queryByText('Password is required')).toBeNull();
  });

  it('asks for a new test after a connection edit, but not after a name edit', async () => {
    showDialog([s3, webdav]);
    await chooseWebdav();
    bridge.answer('test_network_connection', { message: '', displayEndpoint: '127.0.0.1:8080/dav' });
    await userEvent.click(testButton());
    await waitFor(() => expect(addButton().disabled).toBe(false));
    expect(screen.getByTestId('network-test-result').textContent?.trim()).toBe('Connected to 127.0.0.1:8080/dav');

    await userEvent.type(document.getElementById('network-source-name')!, 'Docs');
    expect(addButton().disabled).toBe(false);
    await userEvent.type(input('server_url'), 'x');
    expect(addButton().disabled).toBe(true);
    await userEvent.click(testButton());
    await waitFor(() => expect(addButton().disabled).toBe(false));
    await userEvent.click(input('allow_untrusted_cert'));
    expect(addButton().disabled).toBe(true);
  });

  it.each([
    [
      'alreadyExists',
      { type: 'alreadyExists', path: '127.0.0.1:8080/dav' },
      'A source for this endpoint already exists (127.0.0.1:8080/dav)',
    ],
    [
      'alreadyExists naming the source',
      { type: 'alreadyExists', path: '127.0.0.1:8080/dav', existing_source: networkSource(4, 'Team share') },
      '"Team share" is already a source for this endpoint (127.0.0.1:8080/dav)',
    ],
    ['error', { type: 'error', message: 'Could not store the password' }, 'Could not store the password'],
    ['a failure', null, 'Command add_network_source not found'],
  ])('keeps the form open with the reason when adding ends in %s', async (_, outcome, text) => {
    const onAdded = showDialog([s3, webdav]);
    await chooseWebdav();
    bridge.answer('test_network_connection', { message: '', displayEndpoint: 'dav' });
    await userEvent.click(testButton());
    await waitFor(() => expect(addButton().disabled).toBe(false));
    if (outcome) bridge.answer('add_network_source', outcome as never);
    await userEvent.click(addButton());
    await waitFor(() => expect(screen.getByTestId('network-error').textContent).toContain(text));
    expect(onAdded).not.toHaveBeenCalled();
    expect(screen.getByTestId('add-network-source-dialog')).toBeTruthy();
    expect(sources.current).toEqual([]);
  });

  it('answers an unavailable test command with its failure, never a connection', async () => {
    showDialog([webdav]);
    await chooseWebdav();
    await userEvent.click(testButton());
    await waitFor(() =>
      expect(screen.getByTestId('network-error').textContent).toContain('Command test_network_connection not found'),
    );
    expect(screen.queryByTestId('network-test-result')).toBeNull();
    expect(addButton().disabled).toBe(true);
  });

  it('pre-fills the S3 region, folds the endpoint fields away and keeps the secret key out of the config', async () => {
    showDialog([s3, webdav]);
    expect(testButton().disabled).toBe(true);
    await userEvent.selectOptions(screen.getByTestId('network-protocol-select'), 's3');
    expect(input('region').value).toBe('us-east-1');
    expect(input('bucket').placeholder).toBe('e.g. my-bucket');
    expect(input('secret_access_key').type).toBe('password');

    const disclosure = input('endpoint_url').closest('details')!;
    expect(disclosure.open).toBe(false);
    expect(within(disclosure).getByText(/S3-compatible/)).toBeTruthy();
    for (const key of ['path_style', 'allow_insecure', 'allow_untrusted_cert'])
      expect(disclosure.contains(input(key))).toBe(true);
    expect(disclosure.contains(input('bucket'))).toBe(false);

    await userEvent.type(input('bucket'), 'photos');
    await userEvent.type(input('access_key_id'), 'AKIAEXAMPLE');
    await userEvent.type(input('secret_access_key'), 's3cret');
    await userEvent.click(within(disclosure).getByText(/S3-compatible/));
    await userEvent.type(input('endpoint_url'), 'http://127.0.0.1:5000');
    await userEvent.click(input('path_style'));
    await userEvent.click(input('allow_insecure'));
    bridge.answer('test_network_connection', { message: '', displayEndpoint: 'photos' });
    await userEvent.click(testButton());
    expect(sent('test_network_connection')).toEqual([
      {
        protocol: 's3',
        config: {
          bucket: 'photos',
          region: 'us-east-1',
          access_key_id: 'AKIAEXAMPLE',
          endpoint_url: 'http://127.0.0.1:5000',
          path_style: true,
          allow_insecure: true,
          allow_untrusted_cert: false,
        },
        secrets: { secret_access_key: 's3cret' },
      },
    ]);
  });

  it('chooses the only protocol at once', () => {
    showDialog([webdav]);
    expect((screen.getByTestId('network-protocol-select') as HTMLSelectElement).value).toBe('webdav');
    expect(input('server_url')).toBeTruthy();
  });
});

describe('reading the fields', () => {
  const fields = [
    field('port', 'Port', 'number', { required: true }),
    field('mode', 'Mode', 'select', { options: [{ value: 'a', label: 'A' }] }),
    field('token', 'Token', 'text', { secret: true }),
    field('flag', 'Flag', 'toggle', { required: true }),
  ];

  it.each([
    ['a number', { port: '8080', flag: false }, {}],
    ['a missing number', { flag: true }, { port: 'Port is required' }],
    ['text in a number', { port: '80a', flag: true }, { port: 'Port must be a number' }],
    ['blanks in a number', { port: '  ', flag: true }, { port: 'Port must be a number' }],
    ['a null toggle', { port: 1, flag: null }, { flag: 'Flag is required' }],
  ])('checks %s', (_, values, errors) => {
    expect(validateFields(fields, values)).toEqual(errors);
  });

  it('sends numbers as numbers, leaves out empty values and keeps texts as typed', () => {
    expect(splitValues(fields, { port: '8080', mode: 'a', token: ' t ', flag: false, stray: 'x' })).toEqual({
      config: { port: 8080, mode: 'a', flag: false },
      secrets: { token: ' t ' },
    });
    expect(splitValues(fields, { port: '', token: null })).toEqual({ config: {}, secrets: {} });
  });
});

describe('the sidebar entry', () => {
  async function showSidebar() {
    bridge.answer('list_sources', []);
    render(Sidebar);
    await waitFor(() => expect(bridge.commands()).toContain('list_network_protocols'));
    await userEvent.click(screen.getByTestId('add-source-button'));
  }

  it('is left out while the protocols cannot be listed', async () => {
    await showSidebar();
    expect(screen.getByTestId('add-source-dropdown')).toBeTruthy();
    expect(screen.queryByTestId('add-network-source-option')).toBeNull();
  });

  it('opens the form, which starts empty again after it was closed', async () => {
    bridge.answer('list_network_protocols', [s3, webdav]);
    await showSidebar();
    await userEvent.click(await screen.findByTestId('add-network-source-option'));
    await chooseWebdav('secret');
    await userEvent.click(screen.getByText('Cancel'));
    await waitFor(() => expect(screen.queryByTestId('add-network-source-dialog')).toBeNull());

    await userEvent.click(screen.getByTestId('add-source-button'));
    await userEvent.click(screen.getByTestId('add-network-source-option'));
    const dialog = await screen.findByTestId('add-network-source-dialog');
    expect((within(dialog).getByTestId('network-protocol-select') as HTMLSelectElement).value).toBe('');
    expect(document.getElementById('network-field-password')).toBeNull();
  });
});
