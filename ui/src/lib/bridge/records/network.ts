// Records of network shares: the protocol descriptors the native side
// publishes (the add form is built from them) and a connection test's answer.

export type FieldKind = 'text' | 'number' | 'password' | 'select' | 'toggle' | 'path';

export interface ConnectionField {
  key: string;
  label: string;
  kind: FieldKind;
  required: boolean;
  defaultValue?: unknown;
  placeholder?: string;
  secret: boolean;
  options?: Array<{ value: string; label: string }>;
}

export interface ProtocolDescriptor {
  id: string;
  displayName: string;
  fields: ConnectionField[];
  capabilities: { atomicRename: boolean; serverSideCopy: boolean; cursorSync: boolean };
}

export interface ConnectionTestResult {
  message: string;
  displayEndpoint: string;
}
