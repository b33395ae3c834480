// An assistant's view of the running program: `quillmoor --mcp` started as a
// real child by the MCP SDK's stdio client, while the program runs with the
// MCP server switched on over a seeded catalogue.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { openedWith, registerOpenProbe, unregisterOpenProbe } from './desktop_probe.mjs';
import { invoke, pressKeys, processGone, startSession } from './harness.mjs';

const dataDir = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor');
const catalogue = path.join(dataDir, 'quillmoor.db');
const endpointFile = path.join(dataDir, 'mcp-endpoint.json');
const expectedTools = JSON.parse(fs.readFileSync(new URL('./fixtures/mcp-tools.json', import.meta.url)));
const hint = 'Start Quillmoor and enable the MCP server in Settings, then try again.';

// Files of one local source whose root is a real folder, so "open_file"
// meets real files; one more row names a file that is gone, and a zip is
// catalogued with one of its members.
function seed(root) {
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, 'report.md'), '# report\n');
  fs.writeFileSync(path.join(root, 'install.sh'), '#!/bin/sh\necho installed\n');
  const zip = path.join(root, 'letters.zip');
  execFileSync('/usr/bin/python3', [
    '-c',
    'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("2024/letter.txt", "Dear reader")',
    zip
  ]);
  const sql = `
    INSERT INTO sources (id, type, name, path, created_at) VALUES (70, 'local', 'Seeded', '${root}', 1);
    INSERT INTO files (id, source_id, name, extension, path, size, modified_at, parent_path) VALUES
      (701, 70, 'report.md', 'md', '${root}/report.md', 9, 100, '${root}'),
      (702, 70, 'install.sh', 'sh', '${root}/install.sh', 26, 200, '${root}'),
      (703, 70, 'gone.txt', 'txt', '${root}/gone.txt', 1, 300, '${root}');
    INSERT INTO files (id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, parent_path) VALUES
      (704, 70, 'letters.zip', 'zip', '${zip}', 1, 50, NULL, NULL, '${root}'),
      (705, 70, 'letter.txt', 'txt', '${zip}:2024/letter.txt', 11, 50, 704, '2024/letter.txt', NULL);
    INSERT INTO tags (id, name, created_at) VALUES (70, 'seeded', 1);
    INSERT INTO file_tags (file_id, tag_id, created_at) VALUES (701, 70, 1);
    UPDATE sources SET file_count = 5 WHERE id = 70;
    INSERT INTO sources (id, type, name, provider, account_id, created_at, sync_status)
      VALUES (71, 'cloud', 'Seeded Dropbox', 'dropbox', 'dbid:e2e-mcp', 1, 'idle');
    INSERT INTO files (id, source_id, name, extension, path, size, modified_at, remote_id, parent_path)
      VALUES (711, 71, 'Plan #1.txt', 'txt', '/Team Docs/Plan #1.txt', 4, 400, 'id:plan', '/Team Docs');`;
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', catalogue, sql]);
}

// Runs `quillmoor --mcp` with its data folder under `home`; resolves its exit code and standard error.
function runRelay(home) {
  return new Promise((resolve) => {
    const child = execFile(
      process.env.QUILLMOOR_BINARY,
      ['--mcp'],
      { env: { ...process.env, XDG_DATA_HOME: home }, timeout: 20000 },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr })
    );
    child.stdin.end();
  });
}

// `quillmoor --mcp` spoken to line by line, as a client without the SDK
// does: `send` writes one line as given (numbers exactly as written), `next`
// resolves the next line the relay prints.
function rawRelay() {
  const child = spawn(process.env.QUILLMOOR_BINARY, ['--mcp'], { env: process.env, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  const readers = [];
  let pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      lines.push(pending.slice(0, end));
      pending = pending.slice(end + 1);
    }
    while (readers.length && lines.length) readers.shift()(lines.shift());
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    send: (line) => child.stdin.write(`${line}\n`),
    next: () =>
      new Promise((resolve, reject) => {
        if (lines.length) return resolve(lines.shift());
        const timer = setTimeout(() => reject(new Error('the relay printed nothing')), 20000);
        readers.push((line) => {
          clearTimeout(timer);
          resolve(line);
        });
      })
  };
}

/** Real key presses of X into the focused field. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '2', text]);
}

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

describe('MCP server for assistants', () => {
  let browser;
  let client;
  const root = path.join(process.env.E2E_WORK, 'seeded-root');
  const opened = path.join(process.env.E2E_WORK, 'mcp-opened-with');

  before(async () => {
    registerOpenProbe(path.join(process.env.E2E_WORK, 'mcp-probe'), opened);
    browser = await startSession();
    seed(root);
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: true }), { ok: true, value: null });
    client = new Client({ name: 'e2e', version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: process.env.QUILLMOOR_BINARY, args: ['--mcp'], env: process.env }));
  });
  after(async () => {
    await client?.close().catch(() => {});
    // Later courses share the catalogue: the cloud account goes again.
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', catalogue, 'DELETE FROM files WHERE source_id = 71; DELETE FROM sources WHERE id = 71;']);
    if (browser) await invoke(browser, 'set_mcp_server_enabled', { value: false }).catch(() => {});
    await browser?.deleteSession().catch(() => {});
    unregisterOpenProbe();
  });

  it('reports the switch and announces itself in an owner-only endpoint file', async () => {
    assert.deepEqual(await invoke(browser, 'get_mcp_server_enabled'), { ok: true, value: true });
    const info = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    assert.deepEqual(Object.keys(info), ['port', 'token', 'pid', 'version']);
    assert.match(info.token, /^[0-9a-f]{64}$/);
    assert.equal(fs.statSync(endpointFile).mode & 0o777, 0o600);
  });

  it('initializes as Quillmoor with tools only', () => {
    assert.deepEqual(client.getServerVersion(), { name: 'quillmoor', title: 'Quillmoor', version: client.getServerVersion().version });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(Buffer.byteLength(client.getInstructions()), 1251);
  });

  it('lists the six tools exactly', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools, expectedTools);
  });

  it('answers the web link of a cloud file and none of a local one', async () => {
    const cloud = JSON.parse(text(await client.callTool({ name: 'get_file', arguments: { file_id: 711, include_web_link: true } })));
    const website = process.env.QUILLMOOR_TEST_DROPBOX_AUTH || 'https://www.dropbox.com';
    assert.equal(cloud.webLink, `${website}/home/Team%20Docs/Plan%20%231.txt`);
    assert.equal(cloud.path, '/Team Docs/Plan #1.txt');
    const local = JSON.parse(text(await client.callTool({ name: 'get_file', arguments: { file_id: 701, include_web_link: true } })));
    assert.equal(local.webLink, undefined);
  });

  it('answers every tool from the catalogue', async () => {
    const overview = JSON.parse(text(await client.callTool({ name: 'index_overview', arguments: {} })));
    assert.ok(overview.sources.some((s) => s.id === 70 && s.name === 'Seeded'));
    assert.ok(overview.total_files >= 3);

    const facets = JSON.parse(text(await client.callTool({ name: 'list_facets', arguments: {} })));
    assert.ok(facets.tags.some((t) => t.name === 'seeded' && t.fileCount === 1));
    assert.ok(facets.extensions.includes('md'));

    const found = JSON.parse(text(await client.callTool({ name: 'search', arguments: { source_ids: [70], sort_by: 'modified', sort_dir: 'desc' } })));
    assert.deepEqual(found.map((f) => f.id), [703, 702, 701, 704]);
    assert.deepEqual(found[2].tags, [{ id: 70, name: 'seeded' }]);
    assert.deepEqual(JSON.parse(text(await client.callTool({ name: 'search', arguments: { source_ids: [70], result: 'count' } }))), { count: 4 });

    const folder = JSON.parse(text(await client.callTool({ name: 'browse', arguments: { source_id: 70, folder_path: root } })));
    assert.deepEqual(folder.files.map((f) => f.name), ['gone.txt', 'install.sh', 'letters.zip', 'report.md']);
    assert.equal(folder.cloudSubfolders, null);

    const one = JSON.parse(text(await client.callTool({ name: 'get_file', arguments: { file_id: 701, include_web_link: true } })));
    assert.equal(one.path, path.join(root, 'report.md'));
    assert.equal('webLink' in one, false);

    const gone = await client.callTool({ name: 'open_file', arguments: { file_id: 703 } });
    assert.equal(gone.isError, true);
    assert.equal(text(gone), `File not found on disk: ${root}/gone.txt`);
    const script = await client.callTool({ name: 'open_file', arguments: { file_id: 702 } });
    assert.equal(script.isError, true);
    assert.match(text(script), /^Refusing to open .*install\.sh: executables, scripts and desktop entries/);

    const invalid = await client.callTool({ name: 'search', arguments: { query: '(report' } });
    assert.equal(invalid.isError, true);
    assert.match(text(invalid), /^Invalid search query: /);
  });

  it('opens an archive member after extracting it, as the page does', async () => {
    const member = await client.callTool({ name: 'open_file', arguments: { file_id: 705 } });
    assert.equal(member.isError, false, text(member));
    const zip = path.join(root, 'letters.zip');
    assert.deepEqual(JSON.parse(text(member)), { opened: true, path: `${zip}:2024/letter.txt -> 2024/letter.txt` });
    const [extracted] = await openedWith(opened);
    assert.match(extracted, /\/quillmoor-extracted\/[0-9a-f]+\/letter\.txt$/);
    assert.equal(fs.readFileSync(extracted, 'utf8'), 'Dear reader');
  });

  // The auto-era probe of a dual-era client (the MCP Inspector CLI 2.12's
  // needs node 22): "server/discover" first, and on its error the usual
  // "initialize"; requests before the "initialized" notice are answered.
  it('answers a dual-era probe, then initializes and lists the six tools', async () => {
    const relay = rawRelay();
    relay.send('{"jsonrpc":"2.0","id":0,"method":"ping"}');
    assert.deepEqual(JSON.parse(await relay.next()), { jsonrpc: '2.0', id: 0, result: {} });
    relay.send('{"jsonrpc":"2.0","id":1,"method":"server/discover","params":{}}');
    assert.deepEqual(JSON.parse(await relay.next()).error, { code: -32601, message: 'Method not found' });
    relay.send('{"jsonrpc":"2.0","id":2,"method":"tools/list"}');
    assert.deepEqual(JSON.parse(await relay.next()).error, { code: -32600, message: 'session not initialized' });
    relay.send(
      '{"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"probe","version":"1"}}}'
    );
    assert.equal(JSON.parse(await relay.next()).result.serverInfo.name, 'quillmoor');
    relay.send('{"jsonrpc":"2.0","id":4,"method":"ping"}');
    relay.send('{"jsonrpc":"2.0","id":5,"method":"tools/list"}');
    assert.deepEqual(JSON.parse(await relay.next()), { jsonrpc: '2.0', id: 4, result: {} });
    assert.deepEqual(JSON.parse(await relay.next()).result.tools.map((t) => t.name), expectedTools.map((t) => t.name));
    relay.send('{"jsonrpc":"2.0","method":"notifications/initialized"}');

    // Ids come back exactly as written; an id that is no string or integer is refused.
    relay.send('{"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"}');
    assert.equal(await relay.next(), '{"jsonrpc":"2.0","id":18446744073709551616,"result":{}}');
    relay.send('{"jsonrpc":"2.0","id":null,"method":"ping"}');
    assert.deepEqual(JSON.parse(await relay.next()), {
      jsonrpc: '2.0',
      id: null,
      error: { code: -32600, message: 'Invalid Request: id must be a string or an integer' }
    });
    // Whole numbers written as floats are integers, as the schemas' JSON Schema has it.
    relay.send('{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_file","arguments":{"file_id":701.0}}}');
    const file = JSON.parse(await relay.next()).result;
    assert.equal(file.isError, false, file.content[0].text);
    assert.equal(JSON.parse(file.content[0].text).name, 'report.md');
    relay.send(
      '{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search","arguments":{"source_ids":[70.0],"limit":1e3,"result":"count"}}}'
    );
    assert.equal(JSON.parse(await relay.next()).result.content[0].text, '{"count":4}');

    // Ended by a signal, the relay exits cleanly.
    relay.child.kill('SIGTERM');
    assert.deepEqual(await relay.exited, { code: 0, signal: null });
  });

  // JSON.stringify writes half an emoji as a lone \ud83d escape, which the
  // grammar allows: the call is answered rather than left to time out.
  it('answers a query cut inside an emoji, and a batch on the revision that has them', async () => {
    const cut = '\u{1F600}'.slice(0, 1);
    const answer = await client.callTool({ name: 'search', arguments: { query: `report ${cut}`, source_ids: [70] } });
    assert.equal(answer.isError, false, text(answer));
    assert.deepEqual(JSON.parse(text(answer)), []);

    const relay = rawRelay();
    relay.send(
      '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"batch","version":"1"}}}'
    );
    assert.equal(JSON.parse(await relay.next()).result.protocolVersion, '2025-03-26');
    relay.send(
      '[{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":2,"method":"ping"},' +
        '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search","arguments":{"source_ids":[70],"result":"count"}}}]'
    );
    const answers = JSON.parse(await relay.next());
    assert.deepEqual(
      answers.sort((a, b) => a.id - b.id),
      [
        { jsonrpc: '2.0', id: 2, result: {} },
        { jsonrpc: '2.0', id: 3, result: { content: [{ type: 'text', text: '{"count":4}' }], isError: false } }
      ]
    );
    relay.child.kill('SIGTERM');
    assert.deepEqual(await relay.exited, { code: 0, signal: null });
  });

  it('answers an archive id without members and refuses odd name queries as the filter bar does', async () => {
    const none = await client.callTool({ name: 'browse', arguments: { archive_id: 99999999 } });
    assert.equal(none.isError, false, text(none));
    assert.deepEqual(JSON.parse(text(none)), { archiveId: 99999999, members: [] });

    const cases = [
      ['nul\u0000byte', 'Query contains a control character'],
      ['\u0000', 'Query contains a control character'],
      ['w'.repeat(1001), 'Word too long (at most 1000 characters)'],
      ['w'.repeat(49999), 'Query too long (at most 10000 characters)']
    ];
    for (const [query, message] of cases) {
      const answer = await client.callTool({ name: 'search', arguments: { query } });
      assert.equal(answer.isError, true, query.slice(0, 20));
      assert.equal(text(answer), `Invalid search query: ${message}`);
      assert.deepEqual(await invoke(browser, 'validate_search_query', { query }), { ok: true, value: { state: 'malformed', message } });
      const listed = await invoke(browser, 'get_filtered_files', { filters: { searchText: query }, limit: 5, offset: 0 });
      assert.equal(listed.ok, false);
      assert.match(JSON.stringify(listed), new RegExp(message.replace(/[()]/g, '\\$&')));
    }
  });

  it("shows the filter bar's message for a word over the limit", async () => {
    const field = await browser.$('[data-testid="search-input"]');
    await field.waitForDisplayed({ timeout: 10000 });
    await field.click();
    await browser.waitUntil(() => browser.execute(() => document.activeElement?.dataset.testid === 'search-input'), {
      timeout: 5000,
      timeoutMsg: 'the search field never took the focus'
    });
    // A thousand letters put in the field at once, the last one typed: a
    // thousand keystrokes would take the page longer than the wait on a busy machine.
    await browser.execute((text) => {
      const input = document.querySelector('[data-testid="search-input"]');
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, 'w'.repeat(1000));
    typeText('w');
    const indicator = await browser.$('[data-testid="search-validity-indicator"]');
    await indicator.waitForDisplayed({ timeout: 20000 });
    await browser.waitUntil(async () => (await indicator.getText()) === 'Word too long (at most 1000 characters)', {
      timeout: 20000,
      timeoutMsg: 'the indicator never named the word limit'
    });
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'mcp-filter-bar-word-limit.png'));
    pressKeys('ctrl+a');
    pressKeys('BackSpace');
    await indicator.waitForDisplayed({ reverse: true, timeout: 5000 });
  });

  it('names a stale endpoint file whose process has exited', async () => {
    const home = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'stale-'));
    fs.mkdirSync(path.join(home, 'com.quillmoor'));
    fs.writeFileSync(path.join(home, 'com.quillmoor', 'mcp-endpoint.json'), JSON.stringify({ port: 1, token: 'x', pid: 4000000, version: '1' }));
    const run = await runRelay(home);
    assert.equal(run.code, 1);
    assert.equal(run.stdout, '');
    assert.equal(
      run.stderr,
      `quillmoor --mcp: Quillmoor's MCP server is not running — mcp-endpoint.json is stale (it was written by process 4000000, which has exited). ${hint}\n`
    );
  });

  it('is refused with a wrong token', async () => {
    const home = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'forged-'));
    fs.mkdirSync(path.join(home, 'com.quillmoor'));
    const real = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    fs.writeFileSync(path.join(home, 'com.quillmoor', 'mcp-endpoint.json'), JSON.stringify({ ...real, token: '0'.repeat(64) }));
    const forged = new Client({ name: 'forged', version: '1.0.0' });
    await assert.rejects(
      forged.connect(new StdioClientTransport({ command: process.env.QUILLMOOR_BINARY, args: ['--mcp'], env: { ...process.env, XDG_DATA_HOME: home } }))
    );
    await forged.close().catch(() => {});
  });

  it('stops and removes its endpoint file when switched off', async () => {
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: false }), { ok: true, value: null });
    assert.equal(fs.existsSync(endpointFile), false);
    const run = await runRelay(process.env.XDG_DATA_HOME);
    assert.equal(run.code, 1);
    assert.match(run.stderr, /^quillmoor --mcp: Quillmoor's MCP server is not running \(no mcp-endpoint\.json at /);
  });
});

// The switch is what the next launch obeys: start-up starts the server when
// it is on, and clears an endpoint file left by a crash when it is off.
describe('MCP server at launch', () => {
  let browser;
  after(async () => {
    if (browser) await invoke(browser, 'set_mcp_server_enabled', { value: false }).catch(() => {});
    if (browser) await invoke(browser, 'set_preview_pane_visible', { visible: false }).catch(() => {});
    await browser?.deleteSession().catch(() => {});
  });

  it('starts the server when the stored switch is on', async () => {
    browser = await startSession();
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: true }), { ok: true, value: null });
    // Read by the page's settings loader after the switch: shown at the next
    // launch only when the loader got past the switch.
    assert.deepEqual(await invoke(browser, 'set_preview_pane_visible', { visible: true }), { ok: true, value: null });
    const before = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    await browser.deleteSession().catch(() => {});
    await processGone(before.pid);
    browser = await startSession();

    await browser.waitUntil(() => fs.existsSync(endpointFile) && JSON.parse(fs.readFileSync(endpointFile, 'utf8')).pid !== before.pid, {
      timeout: 10000,
      timeoutMsg: 'the server did not start at launch'
    });
    await (await browser.$('[data-testid="preview-pane"]')).waitForDisplayed({ timeout: 10000 });
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'mcp-launch.png'));
    assert.deepEqual(await invoke(browser, 'get_mcp_server_enabled'), { ok: true, value: true });
    const client = new Client({ name: 'launch', version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: process.env.QUILLMOOR_BINARY, args: ['--mcp'], env: process.env }));
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['browse', 'get_file', 'index_overview', 'list_facets', 'open_file', 'search']);
    await client.close();
  });

  it('clears an endpoint file of a dead process when the stored switch is off', async () => {
    const { pid } = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: false }), { ok: true, value: null });
    await browser.deleteSession().catch(() => {});
    await processGone(pid);
    fs.writeFileSync(endpointFile, JSON.stringify({ port: 1, token: '0'.repeat(64), pid: 4000000, version: '1' }));
    browser = await startSession();
    assert.equal(fs.existsSync(endpointFile), false);
  });

  it('quits on SIGTERM as on Quit, taking its endpoint file along', async () => {
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: true }), { ok: true, value: null });
    const { pid } = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    process.kill(pid, 'SIGTERM');
    await processGone(pid);
    await browser.deleteSession().catch(() => {});
    assert.equal(fs.existsSync(endpointFile), false);
    // The next start finds the server switched on and announces it afresh; the course's end switches it off.
    browser = await startSession();
    await browser.waitUntil(() => fs.existsSync(endpointFile) && JSON.parse(fs.readFileSync(endpointFile, 'utf8')).pid !== pid, {
      timeout: 10000,
      timeoutMsg: 'the server did not start at the next launch'
    });
  });
});
