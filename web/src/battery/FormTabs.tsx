// The editor's form tabs: "Avant la décharge", "Tensions des éléments",
// "Alarmes et recharge" and "Cartouche".

import { useState } from 'react';
import { Button } from '../components/Button';
import { plural } from '../lib/text';
import type { Station } from '../platform/projectLoading';
import { frNumber, numberIn } from './displays';
import { DateField, TextField } from './fields';
import {
  automaticChecks,
  elementCheck,
  expectedFloating,
  MAX_ELEMENTS,
  newStep,
  stepTitle,
  totalCurrent,
  valuesToCheck,
  type BatteryTest,
  type CheckItem,
  type CheckState,
} from './testDocument';

export type TabProps = {
  test: BatteryTest;
  readOnly: boolean;
  onChange: (change: (test: BatteryTest) => BatteryTest) => void;
};


const MAX_BRANCHES = 8;

function setter(onChange: TabProps['onChange']) {
  return <K extends keyof BatteryTest>(key: K) => (value: BatteryTest[K]) => onChange((test) => ({ ...test, [key]: value }));
}

export function BeforeTab({ test, readOnly, onChange, stations }: TabProps & { stations: Station[] }) {
  const set = setter(onChange);
  const station = stations.find((entry) => entry.name === test.poste);
  const computedTotal = totalCurrent({ iTotal: '', iMca: test.iMca, iBanc: test.iBanc });
  const capacity = numberIn(test.capacite);
  const total = totalCurrent(test);
  const initial = numberIn(test.etatInitial);
  const expected = expectedFloating(test);
  const mode = test.modeEssai ?? 'coupure';
  const text = (key: keyof BatteryTest, label: string, hint?: string, placeholder?: string) => (
    <TextField label={label} value={test[key] as string | undefined} onChange={(value) => onChange((current) => ({ ...current, [key]: value }))} disabled={readOnly} hint={hint} placeholder={placeholder} inputMode="decimal" />
  );
  const chooseStation = (name: string) =>
    onChange((current) => {
      const centres = stations.find((entry) => entry.name === name)?.centres ?? [];
      const centre = centres.length === 1 ? centres[0] : centres.includes(current.centre) ? current.centre : '';
      return { ...current, poste: name, centre };
    });
  const setElements = (index: number, typed: string) => {
    const read = Math.round(numberIn(typed) ?? 1);
    const elements = Math.min(MAX_ELEMENTS, Math.max(1, read));
    onChange((current) => {
      const batteries = current.batteries.map((branch, k) => (k === index ? { ...branch, elements } : branch));
      const id = batteries[index].id;
      const paliers = current.paliers.map((step) => {
        const values = [...(step.valeurs[id] ?? [])];
        values.length = elements;
        return { ...step, valeurs: { ...step.valeurs, [id]: Array.from(values, (value) => value ?? '') } };
      });
      return { ...current, batteries, paliers };
    });
  };
  return (
    <div className="stack">
      <section className="card" aria-labelledby="before-title">
        <h2 id="before-title">Éléments relevés avant la décharge</h2>
        <div className="field-grid">
          <label className="field">
            <span className="field-label">Poste</span>
            <input list="battery-stations" value={test.poste} disabled={readOnly} onChange={(event) => chooseStation(event.target.value)} />
            <datalist id="battery-stations">
              {stations.map((entry) => (
                <option key={entry.name} value={entry.name} />
              ))}
            </datalist>
          </label>
          <label className="field">
            <span className="field-label">Centre</span>
            <input
              list="battery-centres"
              value={test.centre}
              disabled={readOnly}
              placeholder={!test.poste ? 'Choisir d’abord le poste' : station?.centres.length ? station.centres[0] : 'Aucun centre sur ce poste'}
              onChange={(event) => set('centre')(event.target.value)}
            />
            <datalist id="battery-centres">
              {(station?.centres ?? []).map((centre) => (
                <option key={centre} value={centre} />
              ))}
            </datalist>
          </label>
          <TextField label="Installation" value={test.installation} onChange={set('installation')} disabled={readOnly} />
          <DateField label="Date de l’essai" value={test.date} onChange={set('date')} disabled={readOnly} />
          {text('capacite', 'Capacité batterie (Ah)')}
          {text('iMca', 'Intensité d’utilisation au MCA (A)')}
          {text('iBanc', 'Intensité programmée au banc (A)')}
          {text('iTotal', 'Intensité totale en essai (A)', !test.iTotal.trim() && computedTotal !== null ? 'Calculée : MCA + banc' : undefined, computedTotal !== null ? frNumber(computedTotal, 1) : undefined)}
          {text('floating', 'Tension floating au MCA (V)')}
          {text('temperature', 'T° batterie (°C)')}
          {text(
            'etatInitial',
            'État de charge au MCA (% de Cn)',
            initial !== null && initial < 99.5 ? 'Doit être à 100 % : recharger avant l’essai' : 'Écran Mesures du MCA : doit être à 100 %',
          )}
          {text('regime', 'Régime de décharge', capacity && total ? `C/10 = ${frNumber(capacity / 10, 0)} A · essai à C/${frNumber(capacity / total, 1)}` : undefined)}
        </div>
        {initial !== null && initial < 99.5 ? (
          <p className="notice is-warning" role="status">
            Doit être à 100 % : recharger avant l’essai
          </p>
        ) : null}
      </section>

      <section className="card" aria-labelledby="mca-settings-title">
        <h2 id="mca-settings-title">Réglages du MCA</h2>
        <fieldset className="field" disabled={readOnly}>
          <legend className="field-label">Déroulé de l’essai</legend>
          <label className="toggle-chip">
            <input type="radio" name="battery-mode" checked={mode === 'coupure'} onChange={() => set('modeEssai')('coupure')} />
            Coupure secteur · alarmes A puis C
          </label>
          <label className="toggle-chip">
            <input type="radio" name="battery-mode" checked={mode === 'modules'} onChange={() => set('modeEssai')('modules')} />
            Modules redresseurs arrêtés, secteur présent · alarmes B puis C
          </label>
        </fieldset>
        <div className="field-grid">
          {text('cnMca', 'Capacité programmée au MCA (Ah)', 'Souvent réduite pour gagner du temps (ex. 200 Ah)')}
          {text('cpPct', 'Seuil CP de l’alarme C (% de Cn)')}
          {text('uFloatElt', 'U float par élément au MCA (V)', expected !== null ? `Floating attendu à ${test.temperature.trim()} °C : ${frNumber(expected, 2)} V` : 'Paramètres du MCA : « U float »')}
          {text('coefT', 'Coef. de température (mV/°C/élément)')}
          {mode === 'modules' ? (
            <>
              <label className="field">
                <span className="field-label">Seuil de l’alarme B</span>
                <select value={test.seuilB ?? '3cn'} disabled={readOnly} onChange={(event) => set('seuilB')(event.target.value as '3cn' | '6cp')}>
                  <option value="3cn">3 % de Cn – modules verticaux 60 A (MCA ≥ V3.2)</option>
                  <option value="6cp">6 % de CP – modules horizontaux 50 A</option>
                </select>
              </label>
              {text('iBattMca', 'I Batt au MCA, modules arrêtés (A)', 'Doivent être égaux à ± 2 %')}
              {text('iUtilMca', 'I Util au MCA, modules arrêtés (A)', 'Doivent être égaux à ± 2 %')}
            </>
          ) : null}
        </div>
      </section>

      <section className="card" aria-labelledby="branches-title">
        <h2 id="branches-title">Branches relevées</h2>
        <ul className="branch-list">
          {test.batteries.map((branch, index) => (
            <li key={branch.id} className="row">
              <span className="branch-number">{index + 1}</span>
              <TextField
                label="Libellé"
                value={branch.label}
                disabled={readOnly}
                onChange={(label) => onChange((current) => ({ ...current, batteries: current.batteries.map((entry, k) => (k === index ? { ...entry, label } : entry)) }))}
              />
              <label className="field">
                <span className="field-label">Éléments</span>
                <input type="number" min={1} max={MAX_ELEMENTS} value={branch.elements} disabled={readOnly} onChange={(event) => setElements(index, event.target.value)} />
              </label>
              <Button
                type="button"
                variant="ghost"
                disabled={readOnly || test.batteries.length <= 1}
                aria-label={`Retirer ${branch.label}`}
                onClick={() => onChange((current) => ({ ...current, batteries: current.batteries.filter((entry) => entry.id !== branch.id) }))}
              >
                Retirer
              </Button>
            </li>
          ))}
        </ul>
        <Button
          type="button"
          variant="outline"
          disabled={readOnly || test.batteries.length >= MAX_BRANCHES}
          onClick={() =>
            onChange((current) => {
              const branch = { id: crypto.randomUUID(), label: `Branche ${current.batteries.length + 1}`, elements: current.batteries[0]?.elements ?? 12 };
              return {
                ...current,
                batteries: [...current.batteries, branch],
                paliers: current.paliers.map((step) => ({ ...step, ubat: { ...step.ubat, [branch.id]: '' }, valeurs: { ...step.valeurs, [branch.id]: Array.from({ length: branch.elements }, () => '') } })),
              };
            })
          }
        >
          Ajouter une branche
        </Button>
        <p className="muted">
          Chaque branche : 12 éléments de 2 V en série pour une batterie 24 V, câblés en U dans le rack (1 à 6 puis 12 à 7). De deux à quatre branches en parallèle selon le poste.
        </p>
      </section>
    </div>
  );
}

const stepTab = (titre: string, first: boolean) => (first ? 'Floating' : stepTitle(titre).replace(/^(Après |À )/, ''));

/** The badge number of a branch: the digits after "branche" in its label, else its position. */
const branchNumber = (label: string, index: number) => /branche\s*(\d+)/i.exec(label)?.[1] ?? String(index + 1);

export function ElementsTab({ test, readOnly, onChange }: TabProps) {
  const [chosen, setChosen] = useState(test.paliers[0]?.id ?? '');
  const step = test.paliers.find((entry) => entry.id === chosen) ?? test.paliers[0];
  if (!step) return null;
  const elementsCount = test.batteries.reduce((sum, branch) => sum + branch.elements, 0);
  const entered = (palier: typeof step) => test.batteries.reduce((sum, branch) => sum + (palier.valeurs[branch.id] ?? []).filter((value) => value.trim()).length, 0);
  const updateStep = (change: (current: typeof step) => typeof step) => onChange((current) => ({ ...current, paliers: current.paliers.map((entry) => (entry.id === step.id ? change(entry) : entry)) }));
  const toCheck = valuesToCheck(test, step);
  const focusNext = (branchIndex: number, element: number) => {
    const branch = test.batteries[branchIndex];
    const next = element + 1 < branch.elements ? [branchIndex, element + 1] : [branchIndex + 1, 0];
    document.getElementById(`cell-${step.id}-${next[0]}-${next[1]}`)?.focus();
  };
  return (
    <div className="stack">
      <div className="step-tabs" role="tablist" aria-label="Relevés">
        {test.paliers.map((palier, k) => {
          const count = valuesToCheck(test, palier);
          return (
            <button key={palier.id} type="button" role="tab" aria-selected={palier.id === step.id} onClick={() => setChosen(palier.id)}>
              <strong>{stepTab(palier.titre, k === 0)}</strong>
              <span className="muted">
                {entered(palier)}/{elementsCount}
                {count ? ` · ${count} à vérifier` : ''}
              </span>
            </button>
          );
        })}
        <Button
          type="button"
          variant="outline"
          disabled={readOnly}
          onClick={() => {
            const added = newStep('Après 3 heures de décharge', test.batteries, () => crypto.randomUUID());
            onChange((current) => ({ ...current, paliers: [...current.paliers, added] }));
            setChosen(added.id);
          }}
        >
          Relevé
        </Button>
      </div>
      <section className="card" aria-label={stepTitle(step.titre)}>
        <div className="card-header">
          <TextField label="Relevé" value={step.titre} disabled={readOnly} onChange={(titre) => updateStep((current) => ({ ...current, titre }))} />
          <span className="progress-ring">
            {entered(step)}/{elementsCount} éléments{toCheck ? ` · ${toCheck} à vérifier` : ''}
          </span>
          {step.id !== test.paliers[0].id ? (
            <Button type="button" variant="ghost" disabled={readOnly} onClick={() => onChange((current) => ({ ...current, paliers: current.paliers.filter((entry) => entry.id !== step.id) }))}>
              Retirer
            </Button>
          ) : null}
        </div>
        <p className="muted element-legend">
          Écart à la médiane de la branche · À vérifier : plus de 5 % d’écart (faute de frappe ?) · <kbd>Entrée</kbd> élément suivant
        </p>
        {test.batteries.map((branch, branchIndex) => {
          const values = step.valeurs[branch.id] ?? [];
          const { median, toCheck: flags } = elementCheck(values);
          const numbers = values.map((value) => (value.trim() ? numberIn(value) : null));
          const readable = numbers.filter((value): value is number => value !== null);
          const kept = numbers.filter((value, k): value is number => value !== null && !flags[k]);
          const ubat = numberIn(step.ubat[branch.id]);
          const sum = readable.length === branch.elements ? readable.reduce((a, b) => a + b, 0) : null;
          const gap = sum !== null && ubat !== null ? sum - ubat : null;
          const half = Math.ceil(branch.elements / 2);
          const flagged = flags.filter(Boolean).length;
          return (
            <div key={branch.id} className="branch-block">
              <div className="row is-between">
                <span className="branch-badge">
                  BATT {branchNumber(branch.label, branchIndex)}
                </span>
                <span className="muted">
                  {readable.length}/{branch.elements} éléments{flagged ? ` · ${flagged} à vérifier` : ''}
                </span>
                <TextField
                  label="U branche (V)"
                  value={step.ubat[branch.id]}
                  disabled={readOnly}
                  inputMode="decimal"
                  onChange={(value) => updateStep((current) => ({ ...current, ubat: { ...current.ubat, [branch.id]: value } }))}
                />
              </div>
              <dl className="branch-figures">
                <div>
                  <dt>Somme</dt>
                  <dd>{sum === null ? '—' : `${frNumber(sum, 3)} V`}</dd>
                </div>
                <div className={gap !== null && ubat !== null && Math.abs(gap) > 0.02 * Math.abs(ubat) ? 'is-warning' : ''}>
                  <dt>Écart / U</dt>
                  <dd>{gap === null ? '—' : `${gap >= 0 ? '+' : '−'}${frNumber(Math.abs(gap), 3)} V`}</dd>
                </div>
                <div>
                  <dt>Min – max</dt>
                  <dd>{kept.length ? `${frNumber(Math.min(...kept), 3)} – ${frNumber(Math.max(...kept), 3)} V` : '—'}</dd>
                </div>
                <div>
                  <dt>Dispersion</dt>
                  <dd>{kept.length ? `${frNumber((Math.max(...kept) - Math.min(...kept)) * 1000, 0)} mV` : '—'}</dd>
                </div>
              </dl>
              <div className="element-grid" style={{ gridTemplateRows: `repeat(${half}, auto)` }}>
                {Array.from({ length: branch.elements }, (_, element) => {
                  const k = element + 1;
                  const column = k <= half ? 1 : 2;
                  const row = k <= half ? k : branch.elements - k + 1;
                  const value = numbers[element];
                  const deviation = value !== null && median !== null ? (value - median) * 1000 : null;
                  return (
                    <label key={element} className={`element-cell${flags[element] ? ' is-flagged' : ''}`} style={{ gridColumn: column, gridRow: row }}>
                      <span className="element-number">{k}</span>
                      <input
                        id={`cell-${step.id}-${branchIndex}-${element}`}
                        type="text"
                        inputMode="decimal"
                        aria-label={`${branch.label}, élément ${k}`}
                        value={values[element] ?? ''}
                        disabled={readOnly}
                        onChange={(event) =>
                          updateStep((current) => {
                            const next = [...(current.valeurs[branch.id] ?? [])];
                            next[element] = event.target.value;
                            return { ...current, valeurs: { ...current.valeurs, [branch.id]: next } };
                          })
                        }
                        onKeyDown={(event) => {
                          if (event.key !== 'Enter') return;
                          event.preventDefault();
                          focusNext(branchIndex, element);
                        }}
                      />
                      {flags[element] ? (
                        <span className="element-deviation" title="Valeur éloignée des autres éléments : faute de frappe ? (ex. 2.48 pour 2,048)">
                          à vérifier
                        </span>
                      ) : deviation !== null ? (
                        <span className="element-deviation">
                          <span className="deviation-bar" style={{ width: `${2 * Math.min(50, Math.abs(deviation))}%` }} />
                          {Math.abs(deviation) < 0.5 ? 'médiane' : `${deviation >= 0 ? '+' : '−'}${Math.round(Math.abs(deviation))} mV`}
                        </span>
                      ) : null}
                    </label>
                  );
                })}
              </div>
            </div>
          );
        })}
      </section>
    </div>
  );
}

const TIME_LABEL = /^(heure|passage en décharge|apparition alarme)/i;
const TIME_VALUE = /^(\d{1,2})\s*[:hH]\s*(\d{2})$/;
const STATES: Array<[CheckState, string]> = [['conforme', 'Conforme'], ['non-conforme', 'Non conforme'], ['so', 'Sans objet']];

function timeValue(valeur: string): string | null {
  if (!valeur.trim()) return '';
  const match = TIME_VALUE.exec(valeur.trim());
  if (!match || Number(match[1]) >= 24 || Number(match[2]) >= 60) return null;
  return `${match[1].padStart(2, '0')}:${match[2]}`;
}

function CheckList({ title, items, readOnly, onItems }: { title: string; items: CheckItem[]; readOnly: boolean; onItems: (items: CheckItem[]) => void }) {
  const update = (id: string, change: Partial<CheckItem>) => onItems(items.map((entry) => (entry.id === id ? { ...entry, ...change } : entry)));
  return (
    <section className="card" aria-label={title}>
      <h2>{title}</h2>
      <ul className="check-list">
        {items.map((entry) => {
          const time = TIME_LABEL.test(entry.label) ? timeValue(entry.valeur) : null;
          return (
            <li key={entry.id}>
              <TextField label="Point vérifié" value={entry.label} disabled={readOnly} onChange={(label) => update(entry.id, { label })} />
              {time !== null ? (
                <div className="row">
                  <label className="field">
                    <span className="field-label">Heure relevée</span>
                    <input type="time" value={time} disabled={readOnly} onChange={(event) => update(entry.id, { valeur: event.target.value.replace(':', 'h') })} />
                  </label>
                  <Button
                    type="button"
                    variant="outline"
                    disabled={readOnly}
                    onClick={() => {
                      const now = new Date();
                      update(entry.id, { valeur: `${String(now.getHours()).padStart(2, '0')}h${String(now.getMinutes()).padStart(2, '0')}` });
                    }}
                  >
                    Maintenant
                  </Button>
                </div>
              ) : (
                <TextField label="Valeur relevée" value={entry.valeur} disabled={readOnly} onChange={(valeur) => update(entry.id, { valeur })} />
              )}
              <div className="row" role="group" aria-label="Conformité">
                {STATES.map(([state, label]) => (
                  <button
                    key={state}
                    type="button"
                    className={`choice-chip${entry.etat === state ? ' is-chosen' : ''}`}
                    aria-pressed={entry.etat === state}
                    disabled={readOnly}
                    onClick={() => update(entry.id, { etat: entry.etat === state ? '' : state })}
                  >
                    {label}
                  </button>
                ))}
                <Button type="button" variant="ghost" disabled={readOnly} aria-label={`Retirer ${entry.label}`} onClick={() => onItems(items.filter((other) => other.id !== entry.id))}>
                  Retirer
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
      <Button type="button" variant="outline" disabled={readOnly} onClick={() => onItems([...items, { id: crypto.randomUUID(), label: '', valeur: '', etat: '' }])}>
        Ajouter une vérification
      </Button>
    </section>
  );
}

const STATUS_LABELS = { ok: 'Conforme', ecart: 'Écart', manque: 'À compléter' } as const;

export function AlarmsTab({ test, readOnly, onChange }: TabProps) {
  const set = setter(onChange);
  const checks = automaticChecks(test);
  const count = (status: keyof typeof STATUS_LABELS) => checks.filter((check) => check.status === status).length;
  const ok = count('ok');
  const gaps = count('ecart');
  const missing = count('manque');
  return (
    <div className="stack">
      <section className="card" aria-labelledby="auto-checks-title">
        <div className="card-header">
          <h2 id="auto-checks-title">Contrôles automatiques</h2>
          <span className="muted">
            {ok} {plural(ok, 'conforme')}
            {gaps ? ` · ${gaps} ${plural(gaps, 'écart')}` : ''}
            {missing ? ` · ${missing} à compléter` : ''}
          </span>
        </div>
        <ul className="auto-checks">
          {checks.map((check) => (
            <li key={check.label} data-status={check.status}>
              <div>
                <strong>{check.label}</strong>
                <span className="muted">Attendu : {check.expected}</span>
                {check.measured ? <span>{check.measured}</span> : null}
              </div>
              <span className="status-chip" data-check={check.status}>
                {STATUS_LABELS[check.status]}
              </span>
            </li>
          ))}
        </ul>
      </section>
      <CheckList title="Vérification des alarmes au MCA" items={test.alarmes} readOnly={readOnly} onItems={set('alarmes')} />
      <CheckList title="Alarme de type C (69,9 %)" items={test.alarmeC} readOnly={readOnly} onItems={set('alarmeC')} />
      <CheckList title="Limitation du courant de recharge au MCA" items={test.recharge} readOnly={readOnly} onItems={set('recharge')} />
      <section className="card" aria-labelledby="end-title">
        <h2 id="end-title">Fin des essais</h2>
        <TextField label="Mode de charge relevé au MCA" value={test.modeCharge} disabled={readOnly} onChange={set('modeCharge')} />
        <TextField label="Remarques" value={test.remarques} disabled={readOnly} onChange={set('remarques')} multiline />
      </section>
    </div>
  );
}

export function CartoucheTab({ test, readOnly, onChange }: TabProps) {
  const set = setter(onChange);
  const field = (key: 'titre' | 'poste' | 'centre' | 'installation' | 'reference' | 'indice' | 'objet' | 'etabliPar' | 'verifiePar' | 'validePar' | 'marche', label: string) => (
    <TextField label={label} value={test[key]} disabled={readOnly} onChange={set(key)} />
  );
  return (
    <div className="stack">
      <section className="card" aria-labelledby="document-title">
        <h2 id="document-title">Document</h2>
        <div className="field-grid">
          {field('titre', 'Titre du dossier')}
          {field('poste', 'Poste')}
          {field('centre', 'Centre')}
          {field('installation', 'Installation')}
          {field('reference', 'Référence du document')}
          {field('indice', 'Indice')}
          {field('objet', 'Objet de la version')}
          <DateField label="Date de la version" value={test.dateVersion} onChange={set('dateVersion')} disabled={readOnly} />
          {field('etabliPar', 'Établi par')}
          {field('verifiePar', 'Vérifié par')}
          {field('validePar', 'Validé par')}
        </div>
      </section>
      <section className="card" aria-labelledby="people-title">
        <h2 id="people-title">Intervenants</h2>
        <div className="field-grid">
          <TextField label="Maîtrise d’ouvrage" value={test.moa} disabled={readOnly} onChange={set('moa')} multiline />
          <TextField label="Maîtrise d’œuvre" value={test.moe} disabled={readOnly} onChange={set('moe')} multiline />
          {field('marche', 'Marché / groupement')}
        </div>
      </section>
    </div>
  );
}
