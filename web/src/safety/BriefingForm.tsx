// The briefing editor's form: identity, the four cards of points, the
// participants, and the side panel with the points discussed, the ten rules
// in the print language and the attached poster.

import { useId } from 'react';
import { Button } from '../components/Button';
import { PlusIcon } from '../components/icons';
import { Card, DateField, LanguageSelect, Switch, TextField, updated } from './fields';
import { SuggestCombobox } from '../worksheets/widgets';
import { offeredLangs, pointLabel, ruleOf } from './labels';
import {
  DANGER_ZONES,
  newId,
  POINT_SECTIONS,
  pointsDiscussed,
  REGIMES,
  ROLES,
  toggleRule,
  TOOL_CATEGORIES,
  typePoint,
  VALUELESS_POINTS,
  VOLTAGES,
  WORKSITE_TYPES,
  type Briefing,
  type PointKey,
} from './model';

type Props = { doc: Briefing; companyName: string; readOnly: boolean; onChange: (doc: Briefing) => void; onError: (text: string) => void };

const SUGGESTIONS: Partial<Record<PointKey, readonly string[]>> = { regime: REGIMES, tension: VOLTAGES, outillage: TOOL_CATEGORIES };
const WORKSITE_LABELS = { fixe: 'Fixe', mobile: 'Mobile', itinerant: 'Itinérant' } as const;
export const LABEL_MISSING = 'Texte absent de la table des libellés : à fournir avant impression.';
const HANDWRITTEN_LABEL = 'Texte absent de la table des libellés : imprimé en ligne vide à compléter à la main.';

function PointRow({ doc, pointKey, readOnly, onChange }: { doc: Briefing; pointKey: PointKey; readOnly: boolean; onChange: (doc: Briefing) => void }) {
  const id = useId();
  const point = doc.items[pointKey];
  const label = pointLabel(pointKey);
  const tick = (on: boolean) => onChange({ ...doc, items: { ...doc.items, [pointKey]: { ...point, on } } });
  const type = (value: string) => onChange(typePoint(doc, pointKey, value));
  let field = null;
  if (pointKey === 'typeChantier')
    field = (
      <span className="safety-choice" role="radiogroup" aria-label="Type de chantier">
        {WORKSITE_TYPES.map((type) => (
          <button key={type} type="button" role="radio" aria-checked={doc.typeChantier === type} disabled={readOnly} onClick={() => onChange({ ...doc, typeChantier: doc.typeChantier === type ? '' : type })}>
            {WORKSITE_LABELS[type]}
          </button>
        ))}
      </span>
    );
  else if (pointKey === 'zoneDangereuse')
    field = (
      <select aria-labelledby={id} value={point.value} disabled={readOnly} onChange={(event) => type(event.target.value)}>
        <option value="">—</option>
        {DANGER_ZONES.map((zone) => (
          <option key={zone} value={zone}>
            {zone}
          </option>
        ))}
      </select>
    );
  else if (!VALUELESS_POINTS.includes(pointKey))
    field = (
      <span className="safety-value">
        <input aria-labelledby={id} type="text" value={point.value} disabled={readOnly} list={SUGGESTIONS[pointKey] ? `${id}-options` : undefined} onChange={(event) => type(event.target.value)} />
        {pointKey === 'vitesse' ? <span className="muted">km/h</span> : null}
        {SUGGESTIONS[pointKey] ? (
          <datalist id={`${id}-options`}>
            {SUGGESTIONS[pointKey]!.map((option) => (
              <option key={option} value={option} />
            ))}
          </datalist>
        ) : null}
      </span>
    );
  return (
    <div className={`safety-point${point.on ? ' is-on' : ''}`}>
      <input type="checkbox" aria-labelledby={id} checked={point.on} disabled={readOnly} onChange={(event) => tick(event.target.checked)} />
      <span id={id} className={label ? 'safety-point-label' : 'safety-point-label is-missing'}>
        {label ?? HANDWRITTEN_LABEL}
      </span>
      {field}
    </div>
  );
}

export function BriefingForm({ doc, companyName, readOnly, onChange }: Props) {
  const set = <K extends keyof Briefing>(key: K, value: Briefing[K]) => onChange({ ...doc, [key]: value });
  const lang = doc.lang ?? 'fr';
  const discussed = pointsDiscussed(doc);
  const cards = [
    { section: POINT_SECTIONS[0], title: 'Particularités locales' },
    { section: POINT_SECTIONS[1], title: 'Caractéristiques du chantier' },
    { section: POINT_SECTIONS[2], title: 'Partie spécifique au briefing ASP' },
    { section: POINT_SECTIONS[3], title: 'Rappels des règles de sécurité' },
  ];
  return (
    <div className="safety-briefing">
      <div className="stack">
        <section className="card safety-identity">
          <TextField label="Briefing réalisé par" value={doc.realisePar} disabled={readOnly} onChange={(value) => set('realisePar', value)} />
          <SuggestCombobox label="Rôle" value={doc.role} options={ROLES} disabled={readOnly} onChange={(value) => set('role', value)} />
          <DateField label="Date" value={doc.date} disabled={readOnly} onChange={(value) => set('date', value)} />
          <TextField label="Heure" value={doc.heure} placeholder="HH:MM" disabled={readOnly} onChange={(value) => set('heure', value)} />
          <TextField label="Chantier" value={doc.chantier} disabled={readOnly} onChange={(value) => set('chantier', value)} />
          <TextField label="N° projet" value={doc.numeroProjet} disabled={readOnly} onChange={(value) => set('numeroProjet', value)} />
        </section>
        {cards.map(({ section, title }, index) => {
          const lookout = section.title === 'sAsp';
          return (
            <Card key={title} number={index + 1} title={title} aside={lookout ? <Switch label="Chantier avec annonce (ASP)" checked={doc.asp} disabled={readOnly} onChange={(asp) => set('asp', asp)} /> : null}>
              {lookout && !doc.asp ? (
                <p className="muted">Chantier sans annonce : cette partie est imprimée « sans objet ».</p>
              ) : (
                section.keys.map((key) => <PointRow key={key} doc={doc} pointKey={key} readOnly={readOnly} onChange={onChange} />)
              )}
            </Card>
          );
        })}
        <Card number={5} title="Participants">
          <ul className="safety-rows">
            {doc.participants.map((participant, index) => (
              <li key={participant.id} className="row">
                <TextField label="Nom" value={participant.nom} disabled={readOnly} onChange={(nom) => set('participants', updated(doc.participants, index, (entry) => ({ ...entry, nom })))} />
                <TextField label="Entité" value={participant.entite} disabled={readOnly} onChange={(entite) => set('participants', updated(doc.participants, index, (entry) => ({ ...entry, entite })))} />
                <Button type="button" variant="ghost" className="is-small" disabled={readOnly} aria-label={`Retirer ${participant.nom || 'ce participant'}`} onClick={() => set('participants', doc.participants.filter((_, k) => k !== index))}>
                  Retirer
                </Button>
              </li>
            ))}
          </ul>
          <Button type="button" variant="outline" disabled={readOnly} onClick={() => set('participants', [...doc.participants, { id: newId(), nom: '', entite: companyName }])}>
            <PlusIcon size={16} /> Ajouter un participant
          </Button>
        </Card>
      </div>
      <aside className="card safety-side stack">
        <div>
          <span className="field-label">Points abordés</span>
          <strong className="safety-count">
            {discussed.ticked} / {discussed.counted}
          </strong>
        </div>
        <div>
          <span className="field-label">Langue d’impression du briefing</span>
          <LanguageSelect label="Langue d’impression du briefing" value={lang} offered={offeredLangs({ briefing: doc })} disabled={readOnly} onChange={(chosen) => onChange(chosen === 'fr' ? withoutLang(doc) : { ...doc, lang: chosen })} />
        </div>
        <div>
          <span className="field-label">Les 10 règles qui sauvent</span>
          <ol className="safety-rules" dir={lang === 'ar' ? 'rtl' : 'ltr'} lang={lang}>
            {Array.from({ length: 10 }, (_, index) => {
              const rule = ruleOf(lang, index);
              return (
                <li key={index}>
                  <button type="button" aria-pressed={doc.regles.includes(index)} disabled={readOnly} onClick={() => onChange(toggleRule(doc, index))}>
                    <span className="safety-rule-number">{index + 1}</span>
                    {rule ? (
                      <span>
                        <strong>{rule.key}</strong> {rule.text}
                      </span>
                    ) : (
                      <span className="is-missing" dir="ltr" lang="fr">
                        {LABEL_MISSING}
                      </span>
                    )}
                  </button>
                </li>
              );
            })}
          </ol>
        </div>
        <Switch label="Joindre l’affiche au PDF" checked={doc.joindreRegles} disabled={readOnly} onChange={(joindreRegles) => set('joindreRegles', joindreRegles)} />
      </aside>
    </div>
  );
}

/** The briefing printed in French: without `lang`. */
function withoutLang(doc: Briefing): Briefing {
  const { lang: _lang, ...rest } = doc;
  return rest;
}
