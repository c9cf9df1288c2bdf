// The company editor that the project form and the companies page open: its
// name and its PNG logo, protected as a recovery draft in central mode.

import { useState, type FormEvent } from 'react';
import { dialogClient } from '../api/dialog';
import { companiesClient } from '../api/companies';
import { type Company } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { FieldRefusal } from '../components/FieldRefusal';
import { refuseField } from '../components/formFieldError';
import { LogoImage } from './LogoImage';
import { useModalFocus } from '../components/modalFocus';
import { useRecoveredState } from '../recovery/useRecoveredState';

export const PNG_FILTER = [{ name: 'Image PNG', extensions: ['png'] }];

/** The file dialog for a PNG logo, then its import: the hash, or none when cancelled. */
export async function chooseLogo(title: string): Promise<string | undefined> {
  const path = await dialogClient.openFile({ title, filters: PNG_FILTER });
  if (!path) return undefined;
  return companiesClient.importLogo(path);
}

type Props = { company?: Company; onSaved: (company: Company) => void; onCancel: () => void };

/** The editor's own state, which a recovery draft holds. */
type CompanyInput = { name: string; logoHash: string | null };

export function CompanyEditor({ company, onSaved, onCancel }: Props) {
  const [input, setInput, recoveryCard] = useRecoveredState<CompanyInput>(
    { name: company?.name ?? '', logoHash: company?.logoHash ?? null },
    'company',
    company?.id ?? 'new-company',
  );
  const { name, logoHash } = input;
  const setLogoHash = (hash: string | null) => setInput((current) => ({ ...current, logoHash: hash }));
  const [busy, setBusy] = useState(false);
  const dialog = useModalFocus({ onEscape: busy ? null : onCancel });
  const [error, setError] = useState('');
  const [refusal, setRefusal] = useState(false);

  const importLogo = async () => {
    setError('');
    try {
      const hash = await chooseLogo('Choisir le logo de l’entreprise');
      if (hash) setLogoHash(hash);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setRefusal(!name.trim());
    if (!name.trim()) {
      const field = document.getElementById('company-name');
      if (field instanceof HTMLInputElement) refuseField(field);
      return;
    }
    setBusy(true);
    setError('');
    try {
      onSaved(await companiesClient.save(company?.id ?? null, company?.revision ?? null, name, logoHash));
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal company-editor" role="dialog" aria-modal="true" aria-labelledby="company-editor-title">
      <form className="dialog-form" noValidate onSubmit={submit}>
        <header className="form-heading">
          <span className="eyebrow">ENTREPRISE</span>
          <h2 id="company-editor-title">{company ? 'Modifier l’entreprise' : 'Ajouter une entreprise'}</h2>
        </header>
        {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
        {recoveryCard}
        <fieldset className="form-group" disabled={busy}>
          <div className="field">
            <label htmlFor="company-name">Nom de l’entreprise</label>
            <input
              id="company-name"
              autoFocus
              maxLength={200}
              value={name}
              onChange={(event) => {
                const typed = event.target.value;
                setInput((current) => ({ ...current, name: typed }));
                setRefusal(false);
              }}
            />
            <FieldRefusal message={refusal ? 'Renseignez le nom de l’entreprise.' : undefined} />
          </div>
          <div className="logo-panel">
            <LogoImage hash={logoHash} label={name || 'Logo'} size={64} />
            <div>
              <strong>{logoHash ? 'Logo importé' : 'Aucun logo'}</strong>
              <p className="field-hint">PNG · 5 Mo max. · jusqu’à 2048 × 2048 px</p>
            </div>
            <div className="logo-actions">
              <Button type="button" variant="outline" onClick={() => void importLogo()}>
                {logoHash ? 'Remplacer' : 'Importer un logo'}
              </Button>
              {logoHash ? (
                <Button type="button" variant="ghost" onClick={() => setLogoHash(null)}>
                  Retirer
                </Button>
              ) : null}
            </div>
          </div>
          <p className="field-hint">L’entreprise et son logo seront réutilisables dans les autres chantiers.</p>
        </fieldset>
        <div className="modal-actions">
          <Button type="button" variant="ghost" disabled={busy} onClick={onCancel}>
            Annuler
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? 'Enregistrement…' : 'Enregistrer l’entreprise'}
          </Button>
        </div>
      </form>
      </div>
    </div>
  );
}
