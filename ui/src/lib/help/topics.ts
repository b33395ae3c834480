// The help topics in display order, which is also the order of keyboard navigation.

import * as finding from './articlesFinding';
import * as sources from './articlesSources';
import * as working from './articlesWorking';

export interface HelpTopic {
  id: string;
  title: string;
  keywords: readonly string[];
  html: string;
}

const topic = (id: string, title: string, keywords: string[], html: string): HelpTopic => ({ id, title, keywords, html });

export const HELP_TOPICS: readonly HelpTopic[] = [
  topic('getting-started', 'Getting Started', ['welcome', 'introduction', 'setup', 'first-run', 'quick-start', 'concepts', 'how it works'], finding.GETTING_STARTED),
  topic('common-workflows', 'Common Workflows', ['workflow', 'recipe', 'how to', 'example', 'task', 'tutorial', 'find document', 'gather pdfs', 'project scope', 'external drive', 'getting things done'], finding.COMMON_WORKFLOWS),
  topic('views', 'Views', ['view', 'views', 'flat', 'folder', 'column', 'column view', 'grid', 'grid view', 'thumbnail', 'finder', 'navigation', 'browse'], finding.VIEWS),
  topic('adding-sources', 'Adding Sources', ['source', 'folder', 'local', 'add', 'index', 'scan', 'ignore', 'skip', 'pattern', 'exclude', 'filter', 'external drive', 'volumes', 'usb', 'system drive', 'whole drive'], sources.ADDING_SOURCES),
  topic('filtering-files', 'Filtering Files', ['filter', 'search', 'find', 'boolean', 'and', 'or', 'not', 'operator', 'operators', 'quotes', 'phrase', 'parentheses', 'grouping', 'type', 'date', 'extension', 'content', 'content search', 'full text', 'file contents', 'cloud search', 'onedrive search', 'dropbox search', 'tag', 'tags', 'label', 'color label', 'color'], finding.FILTERING_FILES),
  topic('file-operations', 'File Operations', ['copy', 'move', 'delete', 'rename', 'paste', 'cut', 'drag', 'drop', 'drag and drop', 'trash'], working.FILE_OPERATIONS),
  topic('batch-rename', 'Batch Rename', ['batch', 'rename', 'bulk', 'multiple', 'find and replace', 'regex', 'regular expression', 'numbering', 'case', 'prefix', 'suffix', 'date', 'insert', 'remove', 'preset'], working.BATCH_RENAME),
  topic('saved-scopes', 'Saved Scopes', ['scope', 'save', 'filter', 'preset', 'bookmark', 'view'], finding.SAVED_SCOPES),
  topic('tags', 'Tags', ['tag', 'tags', 'label', 'categorize', 'organize', 'tag manager', 'assign', 'badge'], working.TAGS),
  topic('color-labels', 'Color Labels', ['color', 'color label', 'label', 'status', 'workflow', 'marking', 'urgent', 'in progress', 'done', 'review'], working.COLOR_LABELS),
  topic('keyboard-shortcuts', 'Keyboard Shortcuts', ['keyboard', 'shortcut', 'hotkey', 'keybinding', 'key'], working.KEYBOARD_SHORTCUTS),
  topic('command-palette', 'Command Palette', ['command', 'palette', 'quick', 'search', 'fuzzy', 'action', 'launcher'], working.COMMAND_PALETTE),
  topic('preferences', 'Preferences', ['settings', 'preferences', 'options', 'configuration', 'theme', 'appearance', 'labels', 'color labels', 'font size', 'text size'], working.PREFERENCES),
  topic('cloud-sources', 'Cloud Sources', ['cloud', 'onedrive', 'dropbox', 'sync', 'microsoft', 'online', 'sync error', 'connection error', 'ignore', 'skip', 'pattern', 'exclude', 'content search'], sources.CLOUD_SOURCES),
  topic('mcp-server', 'MCP Server (AI Access)', ['mcp', 'ai', 'claude', 'claude desktop', 'claude code', 'cursor', 'model context protocol', 'integration', 'assistant', 'content search'], sources.MCP_SERVER),
  topic('network-sources', 'Network Sources', ['network', 'server', 'remote', 'sftp', 'ftp', 'smb', 'nfs', 's3', 'webdav', 'nas', 'protocol', 'connection', 'content search', 'in-file search', 'search inside files', 'greyed out'], sources.NETWORK_SOURCES),
  topic('webdav-sources', 'WebDAV Sources', ['webdav', 'network', 'server', 'nextcloud', 'owncloud', 'apache', 'dav', 'https', 'remote', 'nas', 'content search', 'in-file search'], sources.WEBDAV_SOURCES),
  topic('s3-sources', 'S3 Sources', ['s3', 'bucket', 'aws', 'amazon', 'object storage', 'access key', 'secret key', 'region', 'endpoint', 'prefix', 'content search', 'in-file search'], sources.S3_SOURCES),
  topic('tabs', 'Tabs', ['tab', 'tabs', 'new tab', 'close tab', 'switch tab', 'multiple views'], working.TABS),
  topic('split-pane', 'Split Pane', ['split', 'pane', 'dual pane', 'side by side', 'split view'], working.SPLIT_PANE),
  topic('backing-up-data', 'Backing Up Your Data', ['backup', 'back up', 'restore', 'data', 'database', 'export', 'migrate', 'data directory', 'app data'], sources.BACKING_UP),
  topic('database-maintenance', 'Database Maintenance', ['database', 'disk space', 'storage', 'compact', 'vacuum', 'reclaim', 'reclaim space', 'maintenance', 'free space', 'shrink database'], sources.DATABASE_MAINTENANCE)
];

export const findTopic = (id: string | null | undefined): HelpTopic | null => HELP_TOPICS.find((t) => t.id === id) ?? null;
export const hasTopic = (id: string): boolean => findTopic(id) !== null;
