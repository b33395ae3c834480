// Help articles about sources, assistants and the catalogue itself.

export const ADDING_SOURCES = `
<h2 id="choosing">Choosing what to index</h2>
<p>Start with the folders you work in. Narrower sources index faster and give less noise; you can add more at any time.</p>
<h2 id="external">External drives</h2>
<p>Drives mount under <code>/media</code>, <code>/run/media/<em>you</em></code> or <code>/mnt</code>. Add each drive as its own source; indexing never crosses from one drive into another.</p>
<h2 id="what">What gets indexed</h2>
<p>Names, folders, sizes and dates of every file. Contents stay where they are. Hidden files are left out unless turned on in <a href="#topic:preferences">Settings</a>.</p>
<h2 id="patterns">Skip patterns</h2>
<p>Skip patterns leave matching files and folders out. One pattern per line, with <code>*</code> for any characters and <code>?</code> for one, for example <code>node_modules</code> or <code>*.tmp</code>.</p>
<h2 id="reindexing">Re-indexing</h2>
<p>Local sources follow changes as they happen. Refresh a source from its context menu to walk it again.</p>
<h2 id="cloud">Cloud sources</h2>
<p>See <a href="#topic:cloud-sources">Cloud Sources</a>.</p>
<h2 id="managing">Renaming, removing, refreshing and resynchronising</h2>
<p>A source's context menu renames it, refreshes it, fully resynchronises a cloud source, or removes it. Removing a source forgets its files; the files themselves are untouched.</p>
<h2 id="system-drive">The whole system drive</h2>
<p>Indexing <code>/</code> is an advanced option; it brings caches and temporary files into the index.</p>
<h2 id="limits">Limitations</h2>
<p>Two sources may not overlap: a folder inside another source is refused. File names that are not valid UTF-8 are skipped and counted.</p>
`;

export const CLOUD_SOURCES = `
<h2 id="connecting">Connecting OneDrive and Dropbox</h2>
<p>Choose Connect OneDrive or Connect Dropbox from the sidebar's add menu and sign in in your browser. Quillmoor keeps the sign-in in the system's keyring.</p>
<h2 id="patterns">Skip patterns</h2>
<p>Cloud sources take skip patterns like local ones; see <a href="#topic:adding-sources">Adding Sources</a>.</p>
<h2 id="sync">Automatic and manual sync</h2>
<p>Cloud sources are checked every few minutes (the interval is in <a href="#topic:preferences">Settings</a>) and when you choose Sync Now. A full resync reads the whole account again.</p>
<h2 id="status">Sync status</h2>
<p>The sidebar shows when a source is syncing and when the last sync failed.</p>
<h2 id="working">Working with cloud files</h2>
<p>Opening a cloud file downloads it first. Content search uses the provider's own search.</p>
<h2 id="troubleshooting">Troubleshooting</h2>
<p>A sync error often means the sign-in expired: reconnect the account. A connection error clears once the network is back.</p>
`;

export const MCP_SERVER = `
<h2 id="what">What an assistant can ask and see</h2>
<p>An assistant can search file names, list sources, scopes and tags, run content searches and ask Quillmoor to open a file in its default application. It sees names, paths, sizes, dates, tags and search hits, never file contents or account credentials.</p>
<h2 id="claude-desktop">Setting up Claude Desktop</h2>
<p>Turn on the MCP server in Settings → General, then add Quillmoor to the assistant's configuration as a command-line server:</p>
<pre><code>{ "mcpServers": { "quillmoor": { "command": "quillmoor", "args": ["--mcp"] } } }</code></pre>
<p>Use the full path of the <code>quillmoor</code> program if it is not on your <code>PATH</code>.</p>
<h2 id="others">Other assistants</h2>
<p>Any assistant that starts MCP servers as child processes can run <code>quillmoor --mcp</code> the same way.</p>
<h2 id="conditions">When the connection works</h2>
<p>Quillmoor must be running with the MCP server turned on; <code>quillmoor --mcp</code> only relays to it.</p>
<h2 id="troubleshooting">Troubleshooting</h2>
<p>If the assistant reports that it cannot connect, start Quillmoor, check the setting, then restart the assistant.</p>
`;

export const NETWORK_SOURCES = `
<h2 id="how">How network sources work</h2>
<p>A network source indexes a share on a server by listing it over the network. The index is read locally, so browsing and name search are fast even on a slow link.</p>
<h2 id="cannot">What they cannot do</h2>
<p>Content search does not look inside files on network sources; such results are greyed out.</p>
<h2 id="adding">Adding one</h2>
<p>Choose Add Network Source from the sidebar's add menu, pick the protocol and enter the address and sign-in.</p>
<h2 id="protocols">Supported protocols</h2>
<p><a href="#topic:webdav-sources">WebDAV</a> and <a href="#topic:s3-sources">S3</a>.</p>
`;

export const WEBDAV_SOURCES = `
<h2 id="requirements">Requirements</h2>
<p>A WebDAV server such as Nextcloud, ownCloud or Apache with mod_dav, and an account on it.</p>
<h2 id="adding">Adding a WebDAV source</h2>
<p>Enter the address of the folder to index, a user name and a password. The password is kept in the system's keyring.</p>
<h2 id="https">HTTPS and self-signed certificates</h2>
<p>Prefer <code>https://</code>. A server with a self-signed certificate can be allowed explicitly for that source.</p>
<h2 id="current">Keeping the index current</h2>
<p>WebDAV sources are refreshed on a schedule and on demand from the source's context menu.</p>
<h2 id="searching">Searching inside files</h2>
<p>Not available: see <a href="#topic:network-sources">Network Sources</a>.</p>
`;

export const S3_SOURCES = `
<h2 id="requirements">Requirements</h2>
<p>A bucket on Amazon S3 or a compatible service, and an access key that may list it.</p>
<h2 id="adding">Adding an S3 source</h2>
<p>Enter the bucket, region, an optional endpoint for other services, an optional prefix, and the access key and secret key.</p>
<h2 id="security">Security</h2>
<p>The secret key is kept in the system's keyring, never in the catalogue. A read-only key is enough.</p>
<h2 id="folders">How folders work</h2>
<p>S3 has no folders; names containing <code>/</code> are shown as folders.</p>
<h2 id="limits">Limits</h2>
<p>Very large buckets take a while to list the first time.</p>
<h2 id="current">Keeping the index current</h2>
<p>Refresh the source from its context menu, or let the schedule do it.</p>
<h2 id="searching">Searching inside files</h2>
<p>Not available: see <a href="#topic:network-sources">Network Sources</a>.</p>
`;

export const BACKING_UP = `
<h2 id="where">Where the data lives</h2>
<p>The catalogue is a database in <code>~/.local/share/com.quillmoor</code> (or <code>$XDG_DATA_HOME/com.quillmoor</code>). Window placement is kept in <code>~/.config/com.quillmoor</code>.</p>
<h2 id="what">What is stored and what can be rebuilt</h2>
<p>Sources, tags, colour labels, scopes and preferences exist only there. The file index itself can always be rebuilt by indexing again.</p>
<h2 id="credentials">Cloud credentials</h2>
<p>Sign-ins and passwords are in the system's keyring, not in the data folder; after a restore, connect cloud accounts again.</p>
<h2 id="backup">How to back up and restore</h2>
<ol><li>Quit Quillmoor.</li><li>Copy the data folder somewhere safe.</li><li>To restore, quit Quillmoor and copy the folder back.</li></ol>
`;

export const DATABASE_MAINTENANCE = `
<h2 id="reclaim">How space is reclaimed</h2>
<p>Removing a source frees its space in the background. On large catalogues freed space is reused as you index rather than returned to the disk.</p>
<h2 id="compact">The Compact database action</h2>
<p>Settings → General → <strong>Compact database</strong> first says how much it would give back. Compacting needs free disk space about the size of the catalogue; it runs in the background and a message says when it is done.</p>
<h2 id="know">Things to know</h2>
<p>Quillmoor may be slower while compacting. Less than 256 MB to reclaim is not worth it, and the action says so.</p>
`;
