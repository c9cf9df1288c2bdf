// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { authClient } from './authClient';
import { cahierVtClient, collaborationClient, type CahierRecord } from './cahierVt';
import { readCallBody } from './callBodyReader.testing';
import { dialogClient } from './dialog';

afterEach(() => {
  delete window.__CORVANTILE_BRIDGE__;
});

// The window host's bridge, handing {command, args} to `postMessage` and
// answering its {ok, body} as the host does.
function windowBridge(postMessage: (message: unknown) => Promise<unknown>) {
  window.__CORVANTILE_BRIDGE__ = {
    host: 'window',
    invoke: async (command, body, type) => {
      const reply = (await postMessage({ command, args: readCallBody(body, type) })) as { ok: boolean; body: unknown };
      return new Response(JSON.stringify(reply.body), {
        status: reply.ok ? 200 : 400,
        headers: { 'Content-Type': 'application/json' },
      });
    },
  };
}

function nativeSide(answer: unknown = null) {
  const postMessage = vi.fn().mockResolvedValue({ ok: true, body: answer });
  windowBridge(postMessage);
  return postMessage;
}

describe('authClient', () => {
  it.each([
    [() => authClient.reference('ref-1'), 'get_reference', { id: 'ref-1', remote: false }],
    [() => authClient.reference('ref-1', true), 'get_reference', { id: 'ref-1', remote: true }],
    [() => authClient.references('signal'), 'list_references', { query: 'signal' }],
    [() => authClient.importReferences('/tmp/c.json'), 'import_reference_catalog', { path: '/tmp/c.json' }],
    [() => authClient.referencePdf('ref-1'), 'read_reference_pdf', { id: 'ref-1' }],
    [() => authClient.openReference('ref-1'), 'open_reference', { id: 'ref-1' }],
    [() => authClient.bootstrap(), 'bootstrap', {}],
    [
      () => authClient.createAdmin({ firstName: ' Jeanne', lastName: 'Martin', username: 'JMartin ', password: 'une phrase de passe' }),
      'create_admin',
      { input: { firstName: ' Jeanne', lastName: 'Martin', username: 'JMartin ', password: 'une phrase de passe' } },
    ],
    [() => authClient.login(' admin ', 'secret '), 'login', { username: ' admin ', password: 'secret ' }],
    [() => authClient.changePassword('ancien', 'nouveau mot de passe'), 'change_password', { currentPassword: 'ancien', newPassword: 'nouveau mot de passe' }],
    [() => authClient.currentUser(), 'current_user', {}],
    [() => authClient.lock(), 'lock_session', {}],
    [() => authClient.history(), 'audit_history', {}],
  ])('%#: calls %s with %j, values as typed', async (call, command, args) => {
    const postMessage = nativeSide({ answered: command });
    await expect(call()).resolves.toEqual({ answered: command });
    expect(postMessage).toHaveBeenCalledWith({ command, args });
  });

  it('passes the refusal on unchanged', async () => {
    const refusal = { code: 'Authentication', message: 'Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.' };
    windowBridge(vi.fn().mockResolvedValue({ ok: false, body: refusal }));
    await expect(authClient.login('admin', 'faux')).rejects.toMatchObject(refusal);
  });
});

describe('cahierVtClient', () => {
  const cahier: CahierRecord = { kind: 'vt', template: 'ig', state: 'preparation', header: { title: 'Poste 77', number: 'VT-12', indice: '0' }, fiches: [] };
  it.each([
    [() => cahierVtClient.list('p1'), 'cahier_vt_list', { projectId: 'p1' }],
    [() => cahierVtClient.create('p1', cahier), 'cahier_vt_create', { projectId: 'p1', cahier }],
    [() => cahierVtClient.save('n1', 4, cahier, ['a1']), 'cahier_vt_save', { id: 'n1', expectedRevision: 4, cahier, seenActs: ['a1'] }],
    [() => cahierVtClient.save('n1', 4, cahier, null), 'cahier_vt_save', { id: 'n1', expectedRevision: 4, cahier, seenActs: null }],
    [() => cahierVtClient.save('n1', 4, cahier, []), 'cahier_vt_save', { id: 'n1', expectedRevision: 4, cahier, seenActs: null }],
    [() => cahierVtClient.trash('n1', 4, ' VT-12-0'), 'cahier_vt_trash', { id: 'n1', expectedRevision: 4, confirmation: ' VT-12-0' }],
    [() => cahierVtClient.purge('n1', 'VT-12-0'), 'cahier_vt_purge', { id: 'n1', confirmation: 'VT-12-0' }],
    [() => cahierVtClient.purgeSummary('n1'), 'cahier_vt_purge_summary', { id: 'n1' }],
    [() => cahierVtClient.restore('n1', 5), 'cahier_vt_restore', { id: 'n1', expectedRevision: 5 }],
    [() => cahierVtClient.newEdition('n1'), 'cahier_vt_new_edition', { id: 'n1' }],
    [() => cahierVtClient.history('n1'), 'cahier_vt_history', { id: 'n1' }],
    [() => cahierVtClient.savePdf('n1', new Uint8Array([37, 80]), 'cahier.pdf'), 'cahier_vt_save_pdf', { cahierId: 'n1', bytes: new Uint8Array([37, 80]), fileName: 'cahier.pdf' }],
    [() => cahierVtClient.saveExcel('n1', new Uint8Array([80, 75]), 'cahier.xlsx'), 'cahier_vt_save_excel', { cahierId: 'n1', bytes: new Uint8Array([80, 75]), fileName: 'cahier.xlsx' }],
    [
      () => cahierVtClient.photoAdd('n1', 'r1', 'vue.jpg', 'image/jpeg', new Uint8Array([255, 216, 255])),
      'cahier_vt_photo_add',
      { cahierId: 'n1', reserveId: 'r1', name: 'vue.jpg', mime: 'image/jpeg', bytes: new Uint8Array([255, 216, 255]) },
    ],
    [() => cahierVtClient.photo('p1'), 'cahier_vt_photo', { id: 'p1' }],
    [() => cahierVtClient.ocr('p1', 'vt', { mime: 'image/png' }), 'cahier_vt_ocr', { projectId: 'p1', kind: 'vt', image: { mime: 'image/png' } }],
    [() => collaborationClient.get('n1'), 'cahier_vt_collaboration', { id: 'n1' }],
    [() => collaborationClient.act('n1', { start: {} }), 'cahier_vt_act', { id: 'n1', action: { start: {} } }],
    [() => collaborationClient.presence('n1', null, true), 'cahier_vt_presence', { id: 'n1', target: null, reserve: true }],
  ])('%#: calls %s with %j', async (call, command, args) => {
    const postMessage = nativeSide({ answered: command });
    await expect(call()).resolves.toEqual({ answered: command });
    expect(postMessage).toHaveBeenCalledWith({ command, args });
  });
});

describe('file dialogs', () => {
  it('sends the frozen options to the dialog plug-in and answers its choice', async () => {
    const postMessage = nativeSide(['/home/a.pdf', '/home/b.pdf']);
    const written = vi.spyOn(JSON, 'stringify');
    const options = { title: 'Importer', multiple: true as const, filters: [{ name: 'PDF', extensions: ['pdf'] }] };
    await expect(dialogClient.openFile(options)).resolves.toEqual(['/home/a.pdf', '/home/b.pdf']);
    const sent = postMessage.mock.calls[0][0] as { command: string; args: { options: object } };
    expect(sent.command).toBe('plugin:dialog|open');
    expect(sent.args.options).toEqual(options);
    const plain = written.mock.calls[0][0] as { options: object };
    expect(Object.isFrozen(plain.options)).toBe(true);
    written.mockRestore();
  });

  it('answers null when the user cancels the save dialog', async () => {
    const postMessage = nativeSide(null);
    await expect(dialogClient.saveFile({ defaultPath: 'export.xlsx' })).resolves.toBeNull();
    expect(postMessage).toHaveBeenCalledWith({ command: 'plugin:dialog|save', args: { options: { defaultPath: 'export.xlsx' } } });
  });
});
