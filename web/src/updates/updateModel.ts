// The update journal as the update centre reads it: the phase texts, the
// derived values of a journal, the automatic check's schedule and the release
// notes as list items.

export type UpdatePreferences = { automaticCheck: boolean; automaticDownload: boolean; installWhenIdle: boolean; intervalMinutes: number };

/** The update journal (updates/state.json), as every update command answers it. */
export type UpdateJournal = {
  schemaVersion: number;
  installationId: string;
  runningVersion: string;
  previousVersion: string | null;
  targetVersion: string | null;
  phase: string;
  notes: string;
  downloaded: number;
  total: number | null;
  lastCheck: string | null;
  message: string | null;
  backup: string | null;
  preferences: UpdatePreferences;
  notified: string[];
  deferredUntil: number | null;
  seen: Record<string, string>;
  startupValidated: boolean;
};

export type ReleaseNotesPrompt = { notes: string; show: boolean; version: string };


const PHASES: Record<string, [string, string]> = {
  idle: ['Prêt à vérifier', 'Recherchez les dernières améliorations de Corvantile Studio.'],
  up_to_date: ['Votre application est à jour', 'Vous utilisez la dernière version disponible.'],
  checking: ['Recherche d’une nouvelle version…', 'Connexion au service de mise à jour sécurisé.'],
  available: [
    'Nouvelle version disponible',
    'Cliquez sur Installer la mise à jour : téléchargement sécurisé, sauvegarde de votre travail, puis redémarrage de l’application.',
  ],
  downloading: ['Téléchargement en cours…', 'Les fichiers sont téléchargés en arrière-plan.'],
  verifying: ['Vérification de la signature…', 'L’intégrité et la signature des fichiers sont contrôlées.'],
  ready: ['Prête à installer', 'Le téléchargement est terminé. L’installation peut commencer.'],
  backing_up: ['Sauvegarde de vos données…', 'Une sauvegarde locale est créée avant toute modification.'],
  installing: ['Installation en cours…', 'Corvantile Studio applique la nouvelle version. Ne fermez pas l’application.'],
  restarting: ['Redémarrage de l’application…', 'Installation terminée. L’application va se rouvrir automatiquement.'],
  startup_validated: ['Mise à jour installée', 'La nouvelle version a démarré correctement.'],
  recoverable_error: ['Mise à jour à réessayer', 'Vos données restent intactes. Vous pouvez réessayer.'],
};

/** The title and the description of a phase. */
export function phaseText(phase: string): { title: string; description: string } {
  const [title, description] = Object.hasOwn(PHASES, phase) ? PHASES[phase] : [phase, 'Gestion des mises à jour de Corvantile Studio.'];
  return { title, description };
}

const RUNNING = new Set(['checking', 'downloading', 'verifying', 'backing_up', 'installing', 'restarting']);
const NO_AUTOMATIC_CHECK = new Set(['downloading', 'verifying', 'backing_up', 'installing', 'restarting', 'ready']);

export const phaseOf = (journal: UpdateJournal | null) => journal?.phase ?? 'idle';
export const isRunning = (phase: string) => RUNNING.has(phase);
export const isOffered = (journal: UpdateJournal | null) => Boolean(journal?.targetVersion) && journal?.targetVersion !== journal?.runningVersion;
/** Whether an automatic check may start in this phase. */
export const checkAllowed = (phase: string) => !NO_AUTOMATIC_CHECK.has(phase);

export type Tone = 'danger' | 'accent' | 'success' | 'neutral';
export function toneOf(journal: UpdateJournal | null): Tone {
  const phase = phaseOf(journal);
  if (phase === 'recoverable_error') return 'danger';
  if (isOffered(journal)) return 'accent';
  return phase === 'up_to_date' || phase === 'startup_validated' ? 'success' : 'neutral';
}

/** The rounded percentage of the download, at most 100; 0 without a known total. */
export function downloadPercent(journal: UpdateJournal | null): number {
  if (!journal?.total) return 0;
  return Math.min(100, Math.round((journal.downloaded * 100) / journal.total));
}

/** The backup's percentage of a progress event; none for a total of 0. */
export function backupPercent(progress: { done: number; total: number }): number | null {
  if (!(progress.total > 0)) return null;
  return Math.min(100, Math.floor((progress.done * 100) / progress.total));
}

/** The wait after `failures` failed polls or checks: 2, 4, 8, 16, 32 minutes, then 60. */
export const backoffMs = (failures: number) => Math.min(3_600_000, 60_000 * 2 ** Math.min(failures, 6));

/** The next automatic check after one at `now`: the interval plus a random delay below 30 s. */
export const nextCheckAt = (now: number, intervalMinutes: number, random = Math.random) => now + intervalMinutes * 60_000 + Math.floor(random() * 30_000);

const HEADING = /^\s*(#{1,3}\s+|Nouveautés\s*[·—-]\s*)\d+\.\d+/;

/** The release notes as list items: the section after the first heading line, bullets removed. */
export function releaseNoteItems(text: string): string[] {
  let lines = text.trim().split('\n').map((line) => line.replace(/\r$/, ''));
  const first = lines.findIndex((line) => HEADING.test(line));
  if (first >= 0) {
    lines = lines.slice(first + 1);
    const next = lines.findIndex((line) => HEADING.test(line));
    if (next >= 0) lines = lines.slice(0, next);
  }
  return lines.map((line) => line.trim().replace(/^[-•*]\s+/, '')).filter((line) => line !== '');
}
