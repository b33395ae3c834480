// Network shares added through the page's bridge in the real window: a
// WebDAV share on a loopback Apache and an S3 bucket on a loopback moto,
// each indexed and its root listed from the catalogue.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';

import { invoke, record, startSession, waitForEvents } from './harness.mjs';
import { startMoto } from './moto_peer.mjs';
import { startApache } from './webdav_peer.mjs';

const USER = 'quill';
const PASSWORD = 'moor pass';

async function ok(browser, command, args) {
  const answer = await invoke(browser, command, args);
  assert.ok(answer.ok, `${command}: ${answer.failure}`);
  return answer.value;
}

async function startSeededMoto() {
  const moto = await startMoto();
  const port = moto.port;
  const script = `import boto3
s3 = boto3.client("s3", endpoint_url="http://127.0.0.1:${port}", region_name="us-east-1",
                  aws_access_key_id="AKIDEXAMPLE", aws_secret_access_key="secret")
s3.create_bucket(Bucket="e2e-bucket")
for key in ["top.txt", "photos/x.jpg"]:
    s3.put_object(Bucket="e2e-bucket", Key=key, Body=b"x")`;
  execFileSync('python3', ['-c', script]);
  return moto;
}

async function addAndList(browser, args) {
  const added = await ok(browser, 'add_network_source', args);
  assert.equal(added.type, 'success');
  const id = added.source.id;
  await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === id);
  await waitForEvents(browser, 'source-counts-changed', (p) => p.sourceId === id);
  const root = await ok(browser, 'get_folder_contents', { sourceId: id, folderPath: '/' });
  return { id, subfolders: root.subfolders, files: root.files.map((f) => f.name).sort() };
}

describe('network shares', () => {
  let browser;
  let apache;
  let moto;
  before(async () => {
    apache = await startApache({ user: USER, password: PASSWORD, files: { 'a.txt': 'a', 'docs/b.txt': 'b' } });
    moto = await startSeededMoto();
    browser = await startSession();
    for (const event of ['source-added', 'cloud-sync-completed', 'source-counts-changed']) await record(browser, event);
  });
  after(async () => {
    // The catalogue and keyring are shared with the courses after this one.
    if (browser) {
      const listed = await invoke(browser, 'list_sources').catch(() => ({ value: [] }));
      for (const s of listed.value ?? []) if (s.type === 'network') await invoke(browser, 'remove_source', { id: s.id });
    }
    await browser?.deleteSession().catch(() => {});
    await apache?.stop();
    await moto?.stop();
  });

  it('offers both protocols', async () => {
    const protocols = await ok(browser, 'list_network_protocols', {});
    assert.deepEqual(protocols.map((p) => p.id), ['s3', 'webdav']);
  });

  it('adds a WebDAV share and lists its root', async () => {
    const port = await apache.port;
    const listed = await addAndList(browser, {
      protocol: 'webdav',
      config: { server_url: `http://127.0.0.1:${port}/dav/`, username: USER, allow_insecure: true },
      secrets: { password: PASSWORD },
      name: 'Team share'
    });
    assert.deepEqual(listed.subfolders, ['docs']);
    assert.deepEqual(listed.files, ['a.txt']);
  });

  it('adds an S3 bucket and lists its root', async () => {
    const listed = await addAndList(browser, {
      protocol: 's3',
      config: {
        bucket: 'e2e-bucket',
        region: 'us-east-1',
        access_key_id: 'AKIDEXAMPLE',
        endpoint_url: `http://127.0.0.1:${moto.port}`,
        path_style: true,
        allow_insecure: true
      },
      secrets: { secret_access_key: 'secret' },
      name: 'Bucket'
    });
    assert.deepEqual(listed.subfolders, ['photos']);
    assert.deepEqual(listed.files, ['top.txt']);
  });
});
