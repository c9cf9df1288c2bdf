// The page "Paramètres": the user's identity, the workstation's appearance,
// the password, the session, the storage and the about block.

import type { User } from '../../api/authClient';
import type { CentralStatus } from '../../api/cloud';
import { LockIcon, PaletteIcon } from '../../components/icons';
import { PageTitle } from '../../components/PageTitle';
import { ChangePasswordForm } from './ChangePasswordForm';
import { centralRoleLabel, type ConnectionStatus } from '../../platform/connection';
import type { Theme } from '../../platform/preferences';
import { roleLabel } from '../users/roles';
import { AboutSection } from './AboutSection';
import { CentralPasswordSettings } from './CentralPasswordSettings';
import { DisplayScaleSetting } from './DisplayScaleSetting';
import { IdentitySection } from './IdentitySection';
import { ProfilePhotoCard } from './ProfilePhotoCard';
import { SettingsCard } from './SettingsCard';
import { StoragePanel } from './StoragePanel';
import { ThemePreview } from './ThemePreview';

export type SettingsProps = {
  user: User;
  /** The current photo of the user, its synchronisation status, and what a change of it tells the shell. */
  photo: string;
  photoStatus: string;
  onPhoto: (photo: string) => void;
  central: boolean;
  centralStatus: CentralStatus | null;
  connection: ConnectionStatus;
  version: string;
  fieldMode: boolean;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  reducedMotion: boolean;
  onReducedMotion: (reduced: boolean) => void;
};

const THEME_OPTIONS: readonly { theme: Theme; name: string; line: string }[] = [
  { theme: 'system', name: 'Automatique', line: 'Suit le système' },
  { theme: 'light', name: 'Clair', line: 'Fond lumineux' },
  { theme: 'dark', name: 'Sombre', line: 'Fond foncé' },
];

function localRoleLabel(role: string): string {
  return role === 'admin' || role === 'reader' ? roleLabel(role) : roleLabel('technician');
}

export function SettingsPage(props: SettingsProps) {
  const { user, central, centralStatus, fieldMode } = props;
  return (
    <div className="page settings-page">
      <PageTitle title="Paramètres" subtitle="Votre compte et votre environnement de travail." />
      <ProfilePhotoCard key={user.id} user={user} photo={props.photo} syncStatus={props.photoStatus} central={central} onChange={props.onPhoto} />
      <IdentitySection user={user} central={central} />
      <div className="settings-grid">
        <SettingsCard name="appearance" icon={<PaletteIcon />} title="Apparence" lead="Choisissez le thème de votre espace de travail.">
          <fieldset className="theme-options">
            <legend className="field-label">Thème de l’application</legend>
            <div className="theme-option-list">
              {THEME_OPTIONS.map((option) => (
                <label key={option.theme} className="theme-option">
                  <input
                    type="radio"
                    name="theme"
                    value={option.theme}
                    checked={props.theme === option.theme}
                    onChange={() => props.onTheme(option.theme)}
                  />
                  <ThemePreview theme={option.theme} fieldMode={fieldMode} />
                  <span className="theme-option-name">{option.name}</span>
                  <span className="theme-option-line">{option.line}</span>
                </label>
              ))}
            </div>
          </fieldset>
          {!fieldMode ? <DisplayScaleSetting /> : null}
          <label className="switch">
            <input
              type="checkbox"
              role="switch"
              checked={props.reducedMotion}
              onChange={(event) => props.onReducedMotion(event.target.checked)}
            />
            <span>
              <strong>Réduire les animations</strong>
              <span className="field-hint">Limite les mouvements et les transitions dans l’interface.</span>
            </span>
          </label>
        </SettingsCard>
        {central ? <CentralPasswordSettings /> : <ChangePasswordForm />}
        <SettingsCard name="session" icon={<LockIcon />} title="Session" lead="Verrouillage après 30 minutes d’inactivité.">
          <p>
            {central ? 'Compte central' : 'Compte local'} : <strong>{(central && centralStatus?.principal?.displayName) || user.username}</strong>
          </p>
          <p className="muted">{central ? centralRoleLabel(centralStatus?.principal?.role) : localRoleLabel(user.role)}</p>
        </SettingsCard>
        <StoragePanel />
        <AboutSection version={props.version} cloud={centralStatus} status={props.connection} central={central} mobile={fieldMode} />
      </div>
    </div>
  );
}
