// The shell's file dialogs: the chosen path, the chosen paths when several may
// be picked, or null when the user cancels.

import { invoke } from './transport';

export type FileFilter = { name: string; extensions: string[] };

export type OpenDialogOptions = {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
};

export type SaveDialogOptions = Omit<OpenDialogOptions, 'multiple' | 'directory'>;

function openFile(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
function openFile(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
function openFile(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}

export const dialogClient = {
  openFile,
  saveFile: (options: SaveDialogOptions = {}) => invoke<string | null>('plugin:dialog|save', { options: Object.freeze({ ...options }) }),
};
