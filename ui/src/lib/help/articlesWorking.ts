// Help articles about working with files and with the window.

export const FILE_OPERATIONS = `
<h2 id="selecting">Selecting</h2>
<p>Click to select, <kbd>Ctrl</kbd>-click to add a file, <kbd>Shift</kbd>-click for a range, <kbd>Ctrl</kbd>+<kbd>A</kbd> for everything in view.</p>
<h2 id="copy-move">Copy and move</h2>
<p>Copy with <kbd>Ctrl</kbd>+<kbd>C</kbd> or cut with <kbd>Ctrl</kbd>+<kbd>X</kbd>, then paste into a folder with <kbd>Ctrl</kbd>+<kbd>V</kbd>. Progress shows at the bottom of the window.</p>
<h2 id="delete">Delete</h2>
<p><kbd>Delete</kbd> asks first. Files of local folders go to the Trash. On network shares there is no Trash: the files are deleted for good. Cloud drives keep deleted files for a time (Dropbox in its deleted files, OneDrive in its recycle bin).</p>
<h2 id="rename">Rename and new folder</h2>
<p><kbd>F2</kbd> renames the selected file; with several selected it opens <a href="#topic:batch-rename">Batch Rename</a>. <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>N</kbd> creates a folder.</p>
<h2 id="parent">Parent folder</h2>
<p><kbd>Alt</kbd>+<kbd>↑</kbd> goes to the folder above.</p>
<h2 id="drag">Drag and drop</h2>
<p>Drag files onto a folder or into the other pane to move them; hold <kbd>Ctrl</kbd> as you let go to copy them instead, or <kbd>Shift</kbd> to move them whatever else is held. The label by the pointer says which will happen: Move or Copy.</p>
<h2 id="conflicts">Conflicts</h2>
<p>When a name is taken you choose to replace, keep both or skip, for one file or for all.</p>
<h2 id="limits">Limitations</h2>
<p>Files inside archives cannot be renamed or deleted in place. Moving files into another source (a share, a cloud drive or another folder you added), by dragging, pasting or Move To, asks first: the originals are removed from where they were.</p>
`;

export const BATCH_RENAME = `
<h2 id="opening">Opening the dialog</h2>
<p>Select several files and press <kbd>F2</kbd>, or choose Batch Rename from the context menu or the command palette.</p>
<h2 id="rules">Rule types</h2>
<ul>
  <li><strong>Find and replace</strong>: plain text.</li>
  <li><strong>Regular expression</strong>: patterns with groups.</li>
  <li><strong>Numbering</strong>: a counter with start, step and padding.</li>
  <li><strong>Case</strong>: lower, upper, title.</li>
  <li><strong>Insert / remove</strong>: text at a position, or characters taken out.</li>
  <li><strong>Date</strong>: the file's date in a format you choose.</li>
</ul>
<h2 id="managing">Managing rules</h2>
<p>Rules run top to bottom; add, remove, reorder or switch them off.</p>
<h2 id="preview">Preview and conflicts</h2>
<p>Every new name is shown before anything changes; names that would collide are marked and must be resolved.</p>
<h2 id="presets">Presets</h2>
<p>Save a set of rules under a name to use it again.</p>
<h2 id="applying">Applying</h2>
<p><strong>Rename</strong> applies the preview in one operation.</p>
`;

export const TAGS = `
<h2 id="applying">Applying tags</h2>
<p>Select files and press <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>L</kbd>, or choose Tag Files from the context menu. Type a new tag name to create it.</p>
<h2 id="viewing">Viewing and filtering</h2>
<p>Tags show beside file names. The filter bar's tag filter lists files with all or any of the chosen tags.</p>
<h2 id="manager">The tag manager</h2>
<p>The toolbar's Manage Tags button lists every tag with its file count. Click a name to rename it; renaming a tag to another tag's name merges the two. The bin button deletes a tag from every file.</p>
<h2 id="tips">Tips</h2>
<p>Short, lower-case tags are easy to type. A scope on a tag keeps a project together; see <a href="#topic:saved-scopes">Saved Scopes</a>.</p>
`;

export const COLOR_LABELS = `
<h2 id="defaults">The default labels</h2>
<p>A new catalogue comes with labels such as Urgent, In Progress, Review and Done. A file carries at most one label.</p>
<h2 id="applying">Applying a label</h2>
<p>Use the context menu, or press <kbd>Alt</kbd>+<kbd>1</kbd> to <kbd>Alt</kbd>+<kbd>9</kbd> for the labels in their order. Pressing the key of the label a file already carries takes it off.</p>
<h2 id="viewing">Viewing, filtering and sorting</h2>
<p>The label's colour shows beside the name. Filter by a label, by any label or by none, and sort by label in the list views.</p>
<h2 id="managing">Managing labels</h2>
<p>Settings → Labels adds, renames, recolours, reorders and deletes labels. Labels are stored on this device only.</p>
`;

export const KEYBOARD_SHORTCUTS = `
<h2 id="list">The shortcut list</h2>
<p>Press <kbd>?</kbd> at any time for a searchable list of every shortcut.</p>
<table>
  <tr><th>Keys</th><th>Action</th></tr>
  <tr><td><kbd>Ctrl</kbd>+<kbd>K</kbd></td><td>Command palette</td></tr>
  <tr><td><kbd>Ctrl</kbd>+<kbd>F</kbd></td><td>Focus search</td></tr>
  <tr><td><kbd>Ctrl</kbd>+<kbd>T</kbd> / <kbd>Ctrl</kbd>+<kbd>W</kbd></td><td>New tab / close tab</td></tr>
  <tr><td><kbd>Ctrl</kbd>+<kbd>,</kbd></td><td>Settings</td></tr>
  <tr><td><kbd>F1</kbd></td><td>Help</td></tr>
</table>
<h2 id="views">Keys that differ by view</h2>
<p>In column view <kbd>←</kbd> and <kbd>→</kbd> move between columns; in grid view they move between thumbnails; elsewhere they collapse and expand archives.</p>
<h2 id="platforms">Platform differences</h2>
<p>On Linux and Windows the command key is <kbd>Ctrl</kbd>; on macOS it is <kbd>Cmd</kbd>.</p>
<h2 id="customising">Customising shortcuts</h2>
<p>Settings → Keyboard lists every action. Click its keys and press the new combination; a combination another action uses is refused and named. Reset one action or all of them.</p>
<h2 id="global">The global hotkey</h2>
<p>A system-wide key brings the window to the front from any program, even while it is hidden: <kbd>Ctrl</kbd>+<kbd>Super</kbd>+<kbd>Space</kbd> unless you change it. Settings → Keyboard shows it under Global Show Window Hotkey: click it and press the new combination (at least one of Ctrl, Alt, Shift or Super with a key), or Reset to go back to the default. On Linux the key is grabbed on the X11 display; a Wayland session without XWayland has none, and the editor says so.</p>
`;

export const COMMAND_PALETTE = `
<h2 id="opening">Opening the palette</h2>
<p>Press <kbd>Ctrl</kbd>+<kbd>K</kbd>. Press it again or <kbd>Escape</kbd> to close.</p>
<h2 id="matching">Matching</h2>
<p>Type any letters of a command in order: "tgpr" finds "Toggle Preview". The best matches come first.</p>
<h2 id="keys">Keyboard navigation</h2>
<p><kbd>↑</kbd> and <kbd>↓</kbd> move, <kbd>Enter</kbd> runs the command.</p>
<h2 id="commands">The commands offered</h2>
<p>Views, sources and scopes to open, syncing, tags, batch rename, preferences, help and more; some appear only when they apply, such as those that need a selection.</p>
`;

export const PREFERENCES = `
<h2 id="general">General</h2>
<ul>
  <li><strong>Default Startup</strong>: the source or scope that opens when Quillmoor starts.</li>
  <li><strong>Default View</strong> and <strong>Default Sort Order</strong> for sources.</li>
  <li><strong>Cloud Sync Interval</strong>: how often cloud sources are checked.</li>
  <li><strong>Index Hidden Files</strong>: include dotfiles; changing it re-indexes every source.</li>
  <li><strong>Allow system drive as source</strong>: an advanced option for indexing <code>/</code>.</li>
  <li><strong>MCP server</strong>: lets AI assistants search your index; see <a href="#topic:mcp-server">MCP Server</a>.</li>
  <li><strong>Compact database</strong>: see <a href="#topic:database-maintenance">Database Maintenance</a>.</li>
</ul>
<h2 id="appearance">Appearance</h2>
<p>Pick one of 24 themes, or Follow System with one light and one dark theme: the window changes with the desktop's light or dark style as soon as you switch it (on Linux the desktop tells it through the desktop portal; without one it stays light). A font size (Small, Medium, Large, Extra Large) scales text, icons and spacing.</p>
<h2 id="labels">Labels</h2>
<p>Manage your colour labels; see <a href="#topic:color-labels">Color Labels</a>.</p>
<h2 id="keyboard">Keyboard</h2>
<p>Change any shortcut; see <a href="#topic:keyboard-shortcuts">Keyboard Shortcuts</a>.</p>
`;

export const TABS = `
<h2 id="opening">Opening and closing tabs</h2>
<p><kbd>Ctrl</kbd>+<kbd>T</kbd> opens a tab, <kbd>Ctrl</kbd>+<kbd>W</kbd> closes the current one, and the <strong>+</strong> of the tab bar does the same.</p>
<h2 id="switching">Switching and reordering</h2>
<p><kbd>Ctrl</kbd>+<kbd>Tab</kbd> and <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>Tab</kbd> move between tabs, <kbd>Ctrl</kbd>+<kbd>1</kbd> to <kbd>9</kbd> jump to one. Drag a tab to move it.</p>
<h2 id="state">Independent tab state</h2>
<p>Each tab keeps its own place, view, sort, filters and history, and tabs come back when Quillmoor starts again.</p>
<h2 id="tips">Tips</h2>
<p>Keep a tab per project, or one on a scope and one on its source.</p>
`;

export const SPLIT_PANE = `
<h2 id="two-panes">The two-pane view</h2>
<p><kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>S</kbd> splits the window into two panes, each with its own tabs. Drag the divider to resize them.</p>
<h2 id="across">Working across panes</h2>
<p><kbd>Ctrl</kbd>+<kbd>F6</kbd> switches the active pane (in one pane, between the sidebar and the list). <kbd>F5</kbd> copies the selection to the other pane's folder and <kbd>F6</kbd> moves it; dragging between panes works too.</p>
`;
