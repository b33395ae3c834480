// Records of content search as the native side writes them (snake_case keys).

export type ContentSortOrder = 'DateModified' | 'Name' | 'Size';

/** One file found by content search. Times are Unix seconds. */
export interface ContentSearchHit {
  path: string;
  source_id: string;
  match_type: 'Filename' | 'Content';
  modified_at: number;
  size: number;
  snippet: string | null;
  remote_id: string | null;
}

/** A cloud source whose results follow as events. */
export interface CloudSearchProvider {
  provider: string;
  source_id: string;
}

export interface ContentSearchResponse {
  results: ContentSearchHit[];
  search_id: number;
  cloud_providers: CloudSearchProvider[];
  local_timed_out: boolean;
}

/** The state of the local content index, tagged by `status`. */
export type SearchHealth =
  | { status: 'Ready' }
  | { status: 'Indexing'; files_indexed: number; files_total: number }
  | { status: 'Degraded'; reason: string }
  | { status: 'Unavailable'; reason: string };

export interface CloudSearchResults {
  search_id: number;
  provider: string;
  source_id: string;
  results: ContentSearchHit[];
}

export interface CloudSearchError {
  search_id: number;
  provider: string;
  error: string;
}
