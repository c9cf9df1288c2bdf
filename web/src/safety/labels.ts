// The printed wording of the briefing and the rules poster, one table per
// print language (labels/*.json, replaceable data). A table holds only the
// wording we were given. A missing decorative text is left out of the drawing,
// a missing text the reader completes by hand prints as ruled blank lines; a
// document that needs any other missing text is refused in French, and a
// language whose table cannot print a document is not offered for it.

import { InvokeError } from '../api/transport';
import ar from './labels/ar.json';
import en from './labels/en.json';
import fr from './labels/fr.json';
import { LANGS, POINT_KEYS, type Briefing, type Lang } from './model';

export type Rule = { key: string; text: string };

/** Every key of a table; the point labels are keyed by the point keys. */
export type Labels = Partial<Record<LabelKey, string>> & { rules?: Rule[] };

const TEXT_KEYS = [
  'rulesTitle1', 'rulesTitle2', 'rulesPill', 'rulesSlogan', 'rulesApply', 'discussedOn', 'discussed',
  'generated', 'page', 'briefingTitle', 'date', 'realisePar', 'role', 'dateHeure', 'chantier', 'numero', 'participants', 'at',
  'sLocal', 'sChantier', 'sAsp', 'sRappels', ...POINT_KEYS,
  'sansObjet', 'fixe', 'mobile', 'itinerant', 'yes', 'ruleNo',
  'tableTitle', 'nom', 'entite', 'accueil', 'depart', 'departAsp', 'attest',
] as const;
export type LabelKey = (typeof TEXT_KEYS)[number];

export const LABEL_TABLES: Readonly<Record<Lang, Labels>> = { fr, en, ar } as Record<Lang, Labels>;

export const LANGUAGE_NAMES: Readonly<Record<Lang, string>> = { fr: 'Français', en: 'English', ar: 'العربية' };
const LANGUAGE_IN_FRENCH: Readonly<Record<Lang, string>> = { fr: 'en français', en: 'en anglais', ar: 'en arabe' };

/** Decorative texts: left out of the drawing when not given. */
export const DECORATIVE_KEYS: readonly LabelKey[] = ['rulesPill', 'rulesSlogan'];
/** Texts the reader completes or writes by hand: ruled blank lines when not given. */
export const HANDWRITTEN_KEYS: readonly LabelKey[] = ['attest', 'ruleAnnonce', 'ruleOrdre'];

const POSTER_KEYS: readonly LabelKey[] = ['rulesTitle1', 'rulesTitle2', 'rulesApply', 'discussedOn', 'discussed', 'generated'];
const LOOKOUT_KEYS: readonly LabelKey[] = ['delai', 'typeChantier', 'outillage', 'annonce', 'garage', 'fixe', 'mobile', 'itinerant'];
const LOOKOUT_POINTS: readonly LabelKey[] = [...LOOKOUT_KEYS, ...HANDWRITTEN_KEYS];

/** The texts a briefing's PDF prints (with its attached poster's). */
function briefingKeys(briefing: Briefing): LabelKey[] {
  const keys: LabelKey[] = [
    'briefingTitle', 'date', 'realisePar', 'role', 'dateHeure', 'chantier', 'numero', 'participants', 'at', 'page', 'generated',
    'sLocal', 'sChantier', 'sAsp', 'sRappels', 'yes', 'ruleNo', 'tableTitle', 'nom', 'entite', 'accueil',
    briefing.asp ? 'departAsp' : 'depart',
    ...(briefing.asp ? LOOKOUT_KEYS : ['sansObjet' as const]),
  ];
  for (const key of POINT_KEYS) if (!HANDWRITTEN_KEYS.includes(key) && (briefing.asp || !LOOKOUT_POINTS.includes(key))) keys.push(key);
  if (briefing.joindreRegles) keys.push(...POSTER_KEYS);
  return keys;
}

const completeRules = (labels: Labels) => labels.rules?.length === 10 && labels.rules.every((rule) => rule?.key?.trim() && rule?.text?.trim());

/** The keys missing from `labels` that the document cannot do without; "rules" when the ten rules are not all there. */
export function missingLabels(labels: Labels, needs: { briefing: Briefing } | 'poster'): string[] {
  const keys = needs === 'poster' ? POSTER_KEYS : briefingKeys(needs.briefing);
  const missing: string[] = [...new Set(keys)].filter((key) => typeof labels[key] !== 'string' || !labels[key]!.trim());
  const wantsRules = needs === 'poster' || needs.briefing.joindreRegles || needs.briefing.regles.length > 0;
  if (wantsRules && !completeRules(labels)) missing.push('rules');
  return missing;
}

/** A missing text named for the user: its French wording, never its key. */
const missingName = (key: string) => (key === 'rules' ? 'les 10 règles' : key === 'at' ? 'le lien entre date et heure' : LABEL_TABLES.fr[key as LabelKey]?.trim() ? `« ${LABEL_TABLES.fr[key as LabelKey]!.trim()} »` : 'un texte sans libellé français');
const NAMED_AT_MOST = 4;

/** The refusal of a document whose texts are not all in the table of `lang`. */
export function missingLabelsText(lang: Lang, missing: readonly string[]): string {
  const named = missing.slice(0, NAMED_AT_MOST).map(missingName);
  const others = missing.length - named.length;
  const list = others > 0 ? `${named.join(', ')} et ${others} autre${others > 1 ? 's' : ''}` : named.join(', ');
  return `Impression ${LANGUAGE_IN_FRENCH[lang]} impossible : textes absents de la table des libellés (${list}). Rien n’a été imprimé ; vos saisies sont conservées.`;
}

/** The languages whose table prints the document, in the order of the selector. */
export const offeredLangs = (needs: { briefing: Briefing } | 'poster', tables: Readonly<Record<Lang, Labels>> = LABEL_TABLES): Lang[] =>
  LANGS.filter((lang) => missingLabels(tables[lang], needs).length === 0);

/** A refusal of these screens in French, shown like the program's own (errorText keeps its message). */
export const refusal = (message: string) => new InvokeError(message, 'Validation');

/** The labels of `lang` for the document, or the French refusal naming what is missing. */
export function labelsFor(lang: Lang, needs: { briefing: Briefing } | 'poster', tables: Readonly<Record<Lang, Labels>> = LABEL_TABLES): Labels {
  const labels = tables[lang];
  const missing = missingLabels(labels, needs);
  if (missing.length) throw refusal(missingLabelsText(lang, missing));
  return labels;
}

/** The rule `index` (0 … 9) in `lang`, when the table has it. */
export const ruleOf = (lang: Lang, index: number): Rule | undefined => {
  const rule = LABEL_TABLES[lang].rules?.[index];
  return rule?.key && rule.text ? rule : undefined;
};

/** A French point label for the editor, or none when the table does not give it. */
export const pointLabel = (key: LabelKey): string | undefined => LABEL_TABLES.fr[key];
