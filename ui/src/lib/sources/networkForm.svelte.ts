// The network share form, built from the protocol descriptors the native side
// publishes: a new protocol needs no change here. A connection is tested
// before it can be added, and secret fields travel apart from the rest so
// they never land in the stored configuration.

import {
  failureText,
  type ConnectionField,
  type ConnectionTestResult,
  type ProtocolDescriptor,
  type Source,
} from '$lib/bridge';
import { addNetworkSource, testNetworkConnection } from '$lib/state/sourceOperations';

export type FieldValues = Record<string, unknown>;

// Fields only S3-compatible services need (another host, path addressing,
// plain HTTP, a self-signed certificate); Amazon's own buckets never do, so
// the form keeps them folded away.
const DISCLOSED_FIELDS: Record<string, readonly string[]> = {
  s3: ['endpoint_url', 'path_style', 'allow_insecure', 'allow_untrusted_cert'],
};

export const DISCLOSURE_TITLE = 'S3-compatible service';

/** The fields shown at once and those under the disclosure, each in descriptor order. */
export function partitionFields(protocol: ProtocolDescriptor): {
  shown: ConnectionField[];
  disclosed: ConnectionField[];
} {
  const folded = DISCLOSED_FIELDS[protocol.id] ?? [];
  return {
    shown: protocol.fields.filter((f) => !folded.includes(f.key)),
    disclosed: protocol.fields.filter((f) => folded.includes(f.key)),
  };
}

/** Only fields with a default get an entry. */
export function defaultValues(fields: ConnectionField[]): FieldValues {
  const values: FieldValues = {};
  for (const f of fields) if (f.defaultValue !== undefined) values[f.key] = f.defaultValue;
  return values;
}

// A toggle's false is a value; only absence, null and the empty text are not.
const isEmpty = (value: unknown) => value === undefined || value === null || value === '';

const readsAsNumber = (value: unknown) =>
  typeof value === 'number' ? Number.isFinite(value) : String(value).trim() !== '' && Number.isFinite(Number(value));

export function validateFields(fields: ConnectionField[], values: FieldValues): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const f of fields) {
    const value = values[f.key];
    if (isEmpty(value)) {
      if (f.required) errors[f.key] = `${f.label} is required`;
    } else if (f.kind === 'number' && !readsAsNumber(value)) {
      errors[f.key] = `${f.label} must be a number`;
    }
  }
  return errors;
}

/** Empty values are left out; numbers go as numbers, secrets into their own record. */
export function splitValues(
  fields: ConnectionField[],
  values: FieldValues,
): { config: FieldValues; secrets: FieldValues } {
  const config: FieldValues = {};
  const secrets: FieldValues = {};
  for (const f of fields) {
    const value = values[f.key];
    if (isEmpty(value)) continue;
    (f.secret ? secrets : config)[f.key] = f.kind === 'number' ? Number(value) : value;
  }
  return { config, secrets };
}

/** Names the source that holds the endpoint, when the native side said which. */
export function alreadyExistsText(endpoint: string, existing?: Source): string {
  return existing
    ? `"${existing.name}" is already a source for this endpoint (${endpoint})`
    : `A source for this endpoint already exists (${endpoint})`;
}

export class NetworkSourceForm {
  protocols = $state<ProtocolDescriptor[]>([]);
  protocolId = $state<string | null>(null);
  values = $state<FieldValues>({});
  name = $state('');
  testing = $state(false);
  adding = $state(false);
  testResult = $state<ConnectionTestResult | null>(null);
  error = $state<string | null>(null);
  fieldErrors = $state<Record<string, string>>({});

  readonly protocol = $derived(this.protocols.find((p) => p.id === this.protocolId) ?? null);
  readonly canTest = $derived(this.protocol !== null && !this.testing && !this.adding);
  readonly canAdd = $derived(this.testResult !== null && !this.testing && !this.adding);

  /** On opening: a single protocol is chosen at once. */
  open(protocols: ProtocolDescriptor[]): void {
    this.protocols = protocols;
    if (protocols.length === 1 && this.protocolId === null) this.choose(protocols[0].id);
  }

  choose(id: string): void {
    this.protocolId = id;
    this.values = defaultValues(this.protocol?.fields ?? []);
    this.clearOutcome();
    this.fieldErrors = {};
  }

  /** Any edit of the connection means it must be tested again: the last outcome, good or bad, no longer holds. */
  setValue(key: string, value: unknown): void {
    this.values = { ...this.values, [key]: value };
    this.clearOutcome();
    if (key in this.fieldErrors) {
      const rest = { ...this.fieldErrors };
      delete rest[key];
      this.fieldErrors = rest;
    }
  }

  /** On closing: nothing, secrets above all, stays in the form. */
  reset(): void {
    this.protocolId = null;
    this.values = {};
    this.name = '';
    this.testing = false;
    this.adding = false;
    this.clearOutcome();
    this.fieldErrors = {};
  }

  async test(): Promise<void> {
    const protocol = this.protocol;
    if (!protocol) return;
    this.fieldErrors = validateFields(protocol.fields, this.values);
    if (Object.keys(this.fieldErrors).length) return;
    this.testing = true;
    this.clearOutcome();
    const { config, secrets } = splitValues(protocol.fields, this.values);
    try {
      this.testResult = await testNetworkConnection(protocol.id, config, secrets);
    } catch (failure) {
      this.error = failureText(failure);
    } finally {
      this.testing = false;
    }
  }

  /** True when the source was added and the dialog should close. */
  async add(): Promise<boolean> {
    const protocol = this.protocol;
    if (!protocol || !this.testResult) return false;
    this.adding = true;
    this.error = null;
    const { config, secrets } = splitValues(protocol.fields, this.values);
    const name = this.name.trim();
    try {
      const outcome = await addNetworkSource(protocol.id, config, secrets, name || undefined);
      if (outcome.type === 'success') return true;
      if (outcome.type === 'alreadyExists') this.error = alreadyExistsText(outcome.path, outcome.existing_source);
      else if (outcome.type === 'error') this.error = outcome.message;
      return false;
    } catch (failure) {
      this.error = failureText(failure);
      return false;
    } finally {
      this.adding = false;
    }
  }

  private clearOutcome(): void {
    this.testResult = null;
    this.error = null;
  }
}
