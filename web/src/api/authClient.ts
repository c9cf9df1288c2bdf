// The client of the account commands (with the reference commands that the
// same screens use). Each method returns the command's promise unchanged: its
// result, or the refusal that errorText turns into French.

import { invoke } from './transport';

export type Role = 'admin' | 'technician' | 'reader';

export type LibraryRights = { procedures: boolean; ns1: boolean; references: boolean; knowledge: boolean };

export type User = {
  id: string;
  firstName: string;
  lastName: string;
  username: string;
  role: Role;
  libraryRights: LibraryRights | null;
};

/** The start-up facts: "cloud" mode means a central account; any other mode, local accounts. */
export type Bootstrap = { mode: string; needsSetup: boolean; version: string; schemaVersion: number };

export type Registration = { firstName: string; lastName: string; username: string; password: string };

export type AuditEvent = { id: string; action: string; createdAt: string };

/** One local account of the users screen, in the order the native side lists them. */
export type Account = {
  id: string;
  firstName: string;
  lastName: string;
  username: string;
  role: Role;
  email: string;
  phone: string;
};

export type NewUser = Registration & { role: Role; email: string; phone: string };

export const authClient = {
  reference: <T = unknown>(id: string, remote = false) => invoke<T>('get_reference', { id, remote }),
  references: <T = unknown>(query: string) => invoke<T>('list_references', { query }),
  importReferences: <T = unknown>(path: string) => invoke<T>('import_reference_catalog', { path }),
  referencePdf: <T = unknown>(id: string) => invoke<T>('read_reference_pdf', { id }),
  openReference: <T = unknown>(id: string) => invoke<T>('open_reference', { id }),
  referenceSearchText: <T = unknown>(query: string) => invoke<T>('reference_search_text', { query }),
  referenceSearchBlocks: <T = unknown>(fileId: string) => invoke<T>('reference_search_blocks', { fileId }),
  bootstrap: () => invoke<Bootstrap>('bootstrap'),
  createAdmin: (input: Registration) => invoke<User>('create_admin', { input }),
  login: (username: string, password: string) => invoke<User>('login', { username, password }),
  changePassword: (currentPassword: string, newPassword: string) =>
    invoke<null>('change_password', { currentPassword, newPassword }),
  currentUser: () => invoke<User>('current_user'),
  lock: () => invoke<null>('lock_session'),
  history: () => invoke<AuditEvent[]>('audit_history'),
  // The users screen's two commands.
  listUsers: () => invoke<Account[]>('list_users'),
  createUser: (input: NewUser) => invoke<null>('create_user', { input }),
};
