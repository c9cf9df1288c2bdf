// The words of the synchronisation dialog: kinds and statuses of the kept
// operations, the hint each one shows, and the labels of a conflict's paths.

export type SyncOperation = {
  operationId: string;
  entityId?: string;
  kind: string;
  status: string;
  receipt?: string | null;
  repairHint?: string | null;
  projectId?: string;
};

const KIND_LABELS: Record<string, string> = {
  battery_test: 'Essai de décharge batterie',
  cable_type: 'Type de câble (catalogue)',
  project_document: 'Document du chantier',
  sheet: 'Fiche ITE',
  fiche_anomalie: 'Fiche d’anomalie',
  project: 'Projet',
  planning_event: 'Événement du planning',
  geo_plan: 'Situation géographique',
  map_feature: 'Élément de la carte',
  geo_source: 'Source de plan',
  fiche_maintenance: 'Fiche de maintenance',
  cahier_vt: 'Cahier VT',
  maintenance_settings: 'Logo des fiches de maintenance',
  cahier_vt_act: 'Travail partagé du cahier',
  fiche_vie_cable: 'Fiche de vie câble',
  cahier_vt_photo: 'Photo de réserve (cahier VT)',
  cable_settings: 'Réglages câbles du chantier',
};

const STATUS_LABELS: Record<string, string> = {
  pending: 'En attente',
  blocked: 'Attend une opération précédente',
  conflict: 'Conflit à résoudre',
  quarantined: 'Droits retirés — conservée sur cet appareil',
  rejected: 'Refusée par le serveur',
};

const RECEIPT_HINTS: Record<string, string> = {
  source_purged:
    'Ce fichier appartient à un document supprimé sur le serveur. Les autres saisies restent conservées ; la synchronisation vérifie les envois devenus inutiles.',
  source_incomplete:
    'Le fichier doit être renvoyé avant ce document. La synchronisation reprend son transfert depuis la copie conservée sur cet appareil.',
  vt_snapshot_changed:
    'Ancienne tentative d’activation : la copie du cahier ne correspondait pas à celle du serveur. Ce n’est pas un pointage supplémentaire.',
  vt_already_started: 'Le travail partagé est déjà activé. Cette ancienne tentative est conservée dans l’historique.',
  maintenance_repere_taken:
    'Un collègue a déjà une fiche de maintenance de même repère sur ce poste. À la réception de la sienne, votre fiche est renommée « (doublon) » et renvoyée ; rien n’est perdu.',
  maintenance_deleted: 'Cette fiche de maintenance a été supprimée par un membre de l’équipe : elle est retirée de cet appareil.',
  cable_name_taken:
    'Un collègue a déjà un câble de même nom sur ce chantier. À la réception du sien, votre câble est renommé « (doublon) » et renvoyé ; rien n’est perdu.',
  cable_deleted: 'Cette fiche de vie câble a été supprimée par le responsable VT : elle est retirée de cet appareil.',
  cable_manager_required: 'Réservé au responsable VT du chantier : la fiche de l’équipe est conservée.',
  cable_type_deleted: 'Ce type de câble a été retiré du catalogue par un membre de l’équipe : il est retiré de cet appareil.',
};

const BLOCKED_HINT = 'Cette saisie attend l’envoi d’une modification précédente. Elle reste enregistrée sur cet appareil.';

export const kindLabel = (kind: string): string => KIND_LABELS[kind] ?? kind;
export const statusLabel = (status: string): string => STATUS_LABELS[status] ?? status;

function receiptCode(receipt: string | null | undefined): string | undefined {
  if (!receipt) return undefined;
  try {
    const read: unknown = JSON.parse(receipt);
    if (typeof read === 'object' && read !== null && 'code' in read && typeof read.code === 'string') return read.code;
  } catch {
    // A receipt that does not read gives no code.
  }
  return undefined;
}

export function operationHint(operation: SyncOperation): string {
  if (operation.repairHint) return operation.repairHint;
  const code = receiptCode(operation.receipt);
  if (code !== undefined && Object.hasOwn(RECEIPT_HINTS, code)) return RECEIPT_HINTS[code];
  if (operation.status === 'blocked') return BLOCKED_HINT;
  return statusLabel(operation.status);
}

const SEGMENT_LABELS: Record<string, string> = {
  doc: 'Dossier',
  titre: 'Titre',
  enregistrements: 'Enregistrements',
  points: 'Mesures',
  title: 'Document / titre',
  name: 'Nom',
  number: 'Référence',
  archived: 'Archivé',
  person: 'Personne concernée',
  versions: 'Documents',
  indice: 'Indice',
  date: 'Date',
  uploadedAt: 'Date d’ajout',
  uploadedByName: 'Ajouté par',
  createdAt: 'Date de création',
  updatedAt: 'Dernière modification',
  section: 'Rubrique',
  extract: 'Informations lues dans le document',
  inputs: 'Saisie',
  zone: 'Zone',
  line: 'Ligne',
  status: 'Statut',
  kind: 'Type',
  serial: 'Numéro de série',
  serialNumber: 'Numéro de série',
  valid: 'Valide',
  expiresAt: 'Date de fin de validité',
  size: 'Taille (octets)',
  deleted: 'Supprimé',
  notes: 'Notes',
  value: 'Valeur',
  resistanceEmission: 'Résistance émission (Ω)',
  resistanceReception: 'Résistance réception (Ω)',
};

export function pathLabel(path: string[]): string {
  return path
    .map((segment) => (/^\d+$/.test(segment) ? `n° ${Number(segment) + 1}` : Object.hasOwn(SEGMENT_LABELS, segment) ? SEGMENT_LABELS[segment] : segment))
    .join(' · ');
}

const TECHNICAL_SEGMENTS = new Set(['id', 'hash', 'createdBy', 'uploadedBy', 'updatedBy', 'result', 'version', 'schema']);

export const technicalPath = (path: string[]): boolean =>
  path.some((segment) => TECHNICAL_SEGMENTS.has(segment) || segment.endsWith('Id') || segment.endsWith('Hash'));
