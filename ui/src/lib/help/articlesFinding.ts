// Help articles about finding files: the ideas, views, filters and scopes.

export const GETTING_STARTED = `
<h2 id="ideas">Three ideas</h2>
<ul>
  <li><strong>Your files stay put.</strong> Quillmoor never moves, copies or changes a file to catalogue it. It reads your folders and remembers what is in them.</li>
  <li><strong>Sources</strong> are the folders, drives, shares and cloud accounts it keeps an index of.</li>
  <li><strong>Scopes</strong> are saved searches. Filter down to what you want and save it; the scope keeps finding matching files from then on.</li>
</ul>
<h2 id="first-source">Adding your first source</h2>
<p>Click <strong>Add Source</strong> at the foot of the sidebar, choose <strong>Add Folder</strong>, then pick a folder. Indexing starts straight away and files appear as they are found. See <a href="#topic:adding-sources">Adding Sources</a>.</p>
<h2 id="recipes">First recipes</h2>
<p>Type part of a name in the filter bar, pick a file type or a date range, then save the result as a scope. <a href="#topic:common-workflows">Common Workflows</a> has more.</p>
<h2 id="window">The parts of the window</h2>
<ul>
  <li>The <strong>sidebar</strong> lists sources, bookmarks and saved scopes.</li>
  <li>The <strong>tab bar</strong> and toolbar sit above the files; each tab has its own place, view and filters.</li>
  <li>The <strong>filter bar</strong> narrows what the view shows.</li>
  <li>The <strong>preview pane</strong> shows the selected file.</li>
</ul>
<h2 id="opening">Viewing and opening files</h2>
<p>Select a file to preview it; press <kbd>Enter</kbd> or double-click to open it with its default application.</p>
<h2 id="next">Where to go next</h2>
<p>Read about <a href="#topic:views">Views</a>, <a href="#topic:filtering-files">Filtering Files</a> and <a href="#topic:keyboard-shortcuts">Keyboard Shortcuts</a>.</p>
`;

export const COMMON_WORKFLOWS = `
<h2 id="recent-document">A document from the last two weeks</h2>
<ol><li>Choose <strong>Documents</strong> under the type filter.</li><li>Set the date filter to the last 14 days.</li><li>Type a few letters of the name if you remember any.</li></ol>
<h2 id="all-pdfs">Every PDF in one view</h2>
<p>Choose the PDF type with no source selected: the flat view lists PDFs from every source at once. Save it as a scope to keep it one click away.</p>
<h2 id="project-scope">A project scope</h2>
<p>Filter by a tag such as <code>project-x</code> or by a name fragment, then <strong>Save as Scope</strong>. Files tagged later join the scope by themselves. See <a href="#topic:saved-scopes">Saved Scopes</a>.</p>
<h2 id="external-drive">Indexing an external drive</h2>
<p>Add the drive's folder (under <code>/media</code>, <code>/run/media</code> or <code>/mnt</code>) as its own source. While the drive is unplugged its files stay in the index, so you can still find what is on it.</p>
`;

export const VIEWS = `
<h2 id="flat">Flat view</h2>
<p>Every file of the source (or of all sources) in one list, whatever folder it lives in. Best with filters.</p>
<h2 id="folder">Folder view</h2>
<p>Browse one folder at a time. Double-click a folder to enter it; <kbd>Backspace</kbd> or <kbd>Alt</kbd>+<kbd>↑</kbd> goes up.</p>
<h2 id="column">Column view</h2>
<p>Each folder opens in a new column to the right. <kbd>←</kbd> and <kbd>→</kbd> move between columns, <kbd>↑</kbd> and <kbd>↓</kbd> within one.</p>
<h2 id="grid">Grid view</h2>
<p>Thumbnails in a grid. The arrow keys move across rows and columns.</p>
<h2 id="default">Choosing and setting a default</h2>
<p>Switch views from the toolbar or the command palette. The view a source opens in is set under <a href="#topic:preferences">Settings</a> → General; scopes keep their own saved view.</p>
`;

export const FILTERING_FILES = `
<h2 id="names">Filename search</h2>
<p>Type in the filter bar to match names. Words may be combined:</p>
<table>
  <tr><th>Query</th><th>Finds</th></tr>
  <tr><td><code>report AND 2024</code></td><td>names containing both</td></tr>
  <tr><td><code>invoice OR receipt</code></td><td>names containing either</td></tr>
  <tr><td><code>NOT draft</code></td><td>names without the word</td></tr>
  <tr><td><code>"final version"</code></td><td>the exact phrase</td></tr>
  <tr><td><code>(a OR b) AND c</code></td><td>grouping with parentheses</td></tr>
</table>
<h2 id="content">Content search</h2>
<p>Content search looks inside files. On local sources it asks the desktop's file indexer; cloud sources ask the provider's own search. Results are listed with the matching files and can be sorted like any list. Within a scope, content search looks only at the scope's files. Network shares cannot be searched inside.</p>
<h2 id="filters">Type, date, tags, colour label and source</h2>
<p>The filter bar offers file types, a date range, tags (all or any of them), a colour label and the sources to include. Filters combine: a file must pass every one.</p>
<h2 id="clearing">Clearing filters</h2>
<p>Each filter has its own clear button; <strong>Clear all</strong> removes them together.</p>
<h2 id="hidden">Hidden files</h2>
<p>Files whose names begin with a dot are hidden unless you turn them on with <kbd>Ctrl</kbd>+<kbd>H</kbd>. Whether they are indexed at all is a setting in <a href="#topic:preferences">Settings</a>.</p>
`;

export const SAVED_SCOPES = `
<h2 id="what">What a scope is</h2>
<p>A scope is a saved set of filters with its own view and sort. It lists whatever files match now, across every source.</p>
<h2 id="creating">Creating and using scopes</h2>
<p>Set up filters, then choose <strong>Save as Scope</strong> in the filter bar. The scope appears under Saved Scopes in the sidebar; click it to return.</p>
<h2 id="examples">Examples</h2>
<ul><li>Every PDF modified this month.</li><li>Everything tagged <code>tax</code>.</li><li>Images with the colour label "Review".</li></ul>
<h2 id="bookmarks">Folder bookmarks</h2>
<p>A bookmark remembers one folder of a source. Bookmarks are listed apart from saved scopes.</p>
<h2 id="editing">Editing, deleting and reordering</h2>
<p>Right-click a scope to rename, update or delete it; drag scopes to reorder them.</p>
<h2 id="versus">Scope versus source</h2>
<p>A source is where files come from; a scope is a question asked of all of them.</p>
<h2 id="startup">Default startup</h2>
<p>A scope can be what opens when Quillmoor starts: see <a href="#topic:preferences">Settings</a> → General.</p>
`;
