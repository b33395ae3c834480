export * from './native';
export * from './errors';
export * from './listenerGroup';
export * from './sources';
export * from './platform';
