// The insulation fault search: which network and which pole, the separation
// between Poste and Ligne, where to cut, what each cut did, the megohmmeter
// readings and the frequent causes, with a written report. The whole search
// lives in web storage.

import { useEffect, useState } from 'react';
import { AlertTriangleIcon, PlusIcon, RestartIcon, TrashIcon } from '../../components/icons';
import {
  analyseFaultSearch,
  defaultFaultSearch,
  FAULT_SEARCH_STORAGE_KEY,
  faultSearchReport,
  megohmVerdict,
  networkForNewCut,
  networkForNewReading,
  poleNames,
  storedFaultSearch,
  type Cut,
  type Diagnosis,
  type FaultSearch,
  type MegohmReading,
  type NetworkReadings,
  type SeparationEntries,
} from './faultSearch';
import {
  cutResults,
  detectorStates,
  faultNetworks,
  frequentCauses,
  installationStates,
  planStep,
  separationLabels,
  separationReadings,
  type CutResult,
  type DetectorState,
  type FaultNetwork,
  type InstallationState,
  type NetworkId,
  type SeparationReading,
} from './faultSearchData';
import { dcCalibres, voltmeterKinds } from './insulationData';
import { formatOhms } from './numbers';
import { writeStoredObject } from './storage';
import { CopyButton, NumberField, StepCard, ToggleGroup, ToolHead } from './ToolParts';

export function InsulationFaultSearch() {
  const [search, setSearch] = useState<FaultSearch>(storedFaultSearch);
  useEffect(() => writeStoredObject(FAULT_SEARCH_STORAGE_KEY, search), [search]);
  const update = (change: (draft: FaultSearch) => FaultSearch) => setSearch((current) => change(current));
  const set = (changes: Partial<FaultSearch>) => update((current) => ({ ...current, ...changes }));
  const analysis = analyseFaultSearch(search);

  const setReadings = (id: NetworkId, changes: Partial<NetworkReadings>) =>
    update((current) => ({ ...current, mesures: { ...current.mesures, [id]: { ...current.mesures[id], ...changes } } }));
  const setSeparation = (changes: Partial<SeparationEntries>) => update((current) => ({ ...current, sep: { ...current.sep, ...changes } }));
  const toggle = (list: 'faits' | 'causes', value: string) =>
    update((current) => ({
      ...current,
      [list]: current[list].includes(value) ? current[list].filter((entry) => entry !== value) : [...current[list], value],
    }));
  const setCut = (id: string, changes: Partial<Cut>) =>
    update((current) => ({ ...current, journal: current.journal.map((cut) => (cut.id === id ? { ...cut, ...changes } : cut)) }));
  const setReading = (id: string, changes: Partial<MegohmReading>) =>
    update((current) => ({ ...current, megohm: current.megohm.map((reading) => (reading.id === id ? { ...reading, ...changes } : reading)) }));

  const gone = search.journal.filter((cut) => cut.resultat === 'disparait');
  const bothSound = analysis.diagnoses.poste.etat === 'sain' && analysis.diagnoses.ligne.etat === 'sain' && analysis.separation.etat !== 'relies';

  return (
    <div className="tool fault-tool">
      <ToolHead
        eyebrow="Outil de terrain • Calcul local"
        title="Recherche de défaut d’isolement"
        actions={
          <>
            <CopyButton label="Copier le compte rendu" text={() => faultSearchReport(search, analysis)} />
            <button type="button" className="button button-outline" onClick={() => setSearch(defaultFaultSearch())}>
              <RestartIcon size={16} />
              <span>Nouvelle recherche</span>
            </button>
          </>
        }
      >
        Poste à deux réseaux isolés de la terre, <strong>24 V Poste</strong> et <strong>24 V Ligne</strong> : quel réseau, quelle polarité, la
        séparation, puis où couper et ce qu’on a trouvé.
      </ToolHead>

      <StepCard number={1} title="Installation et voltmètre">
        <div className="fault-install">
          <div className="field">
            <label htmlFor="fault-place">Poste ou lieu</label>
            <input id="fault-place" value={search.lieu} placeholder="ex. Poste 2 – local relais" onChange={(event) => set({ lieu: event.target.value })} />
          </div>
          <ToggleGroup<InstallationState>
            label="État de l’installation"
            visibleLabel
            options={installationStates}
            value={search.etat}
            onChange={(etat) => set({ etat })}
          />
        </div>
        <div className="field-row">
          <div className="field">
            <label htmlFor="fault-meter">Voltmètre</label>
            <select id="fault-meter" value={search.meter} onChange={(event) => set({ meter: event.target.value })}>
              {voltmeterKinds.map((kind) => (
                <option key={kind.id} value={kind.id}>
                  {kind.label} – {kind.detail}
                </option>
              ))}
            </select>
          </div>
          {search.meter === 'ca5003' ? (
            <div className="field">
              <label htmlFor="fault-calibre">Calibre (V)</label>
              <select id="fault-calibre" value={search.calibre} onChange={(event) => set({ calibre: event.target.value })}>
                {dcCalibres.map((calibre) => (
                  <option key={calibre} value={String(calibre)}>
                    {calibre} V
                  </option>
                ))}
              </select>
            </div>
          ) : null}
          {search.meter === 'analog' ? (
            <>
              <NumberField label="Calibre (V)" unit="V" value={search.calibre} onChange={(calibre) => set({ calibre })} />
              <NumberField label="Sensibilité (kΩ/V)" unit="kΩ/V" value={search.sensitivity} onChange={(sensitivity) => set({ sensitivity })} />
            </>
          ) : null}
          {search.meter === 'custom' ? (
            <NumberField label="Résistance interne (kΩ)" unit="kΩ" value={search.customKohms} onChange={(customKohms) => set({ customKohms })} />
          ) : null}
        </div>
        <p className="field-hint">
          Résistance du voltmètre : {formatOhms(analysis.rv)}. Les trois tensions d’un réseau se mesurent au même calibre.
        </p>
      </StepCard>

      <StepCard number={2} title="Quel réseau, quelle polarité">
        <div className="fault-networks">
          {faultNetworks.map((of) => (
            <NetworkCard
              key={of.id}
              of={of}
              readings={search.mesures[of.id]}
              diagnosis={analysis.diagnoses[of.id]}
              threshold={analysis.thresholds[of.id]}
              onChange={(changes) => setReadings(of.id, changes)}
            />
          ))}
        </div>
      </StepCard>

      <StepCard
        number={3}
        title="Séparation Poste / Ligne"
        badge={
          <span className="tool-tag" data-state={analysis.separation.etat}>
            {separationLabels[analysis.separation.etat]}
          </span>
        }
      >
        <p className="tool-lead">
          Les deux réseaux ne doivent jamais être reliés. Sous tension, la tension entre eux est flottante : elle dérive et change quand on touche les
          pointes.
        </p>
        <div className="fault-separation">
          <NumberField label="24− P / 24− L" unit="V" value={search.sep.uMoins} onChange={(uMoins) => setSeparation({ uMoins })} />
          <NumberField label="24+ P / 24+ L" unit="V" value={search.sep.uPlus} onChange={(uPlus) => setSeparation({ uPlus })} />
          <div className="field">
            <span className="field-label">Lecture</span>
            <ToggleGroup<SeparationReading>
              label="Lecture entre Poste et Ligne"
              options={separationReadings}
              value={search.sep.lecture as SeparationReading}
              onChange={(lecture) => setSeparation({ lecture })}
            />
          </div>
          <NumberField label="Consignés : isolement Poste / Ligne" unit="MΩ" value={search.sep.mohms} onChange={(mohms) => setSeparation({ mohms })} />
        </div>
        <ul className="tool-notes">
          {analysis.separation.raisons.map((reason) => (
            <li key={reason}>{reason}</li>
          ))}
        </ul>
      </StepCard>

      <StepCard number={4} title="Où chercher">
        {analysis.plan.length > 0 ? (
          <ol className="fault-plan">
            {analysis.plan.map((id, index) => {
              const step = planStep(id);
              return (
                <li key={id} data-safety={step.securite ? 'true' : undefined} data-done={search.faits.includes(id) ? 'true' : undefined}>
                  <label>
                    <input type="checkbox" checked={search.faits.includes(id)} onChange={() => toggle('faits', id)} />
                    <span className="fault-plan-number">{index + 1}</span>
                    <span className="fault-plan-text">
                      <strong>
                        {step.securite ? <AlertTriangleIcon size={16} /> : null}
                        {step.titre}
                      </strong>
                      <span>{step.detail}</span>
                    </span>
                  </label>
                </li>
              );
            })}
          </ol>
        ) : (
          <p className="tool-empty">
            {bothSound ? 'Aucun défaut : les deux réseaux sont sains.' : 'Renseigner l’étape 2 (tensions ou détecteur) pour obtenir le plan de recherche.'}
          </p>
        )}
      </StepCard>

      <StepCard number={5} title="Journal de sectionnement">
        <p className="tool-lead">Chaque départ coupé (fusible, barrette de câble), et ce que fait le détecteur. Avec beaucoup de départs, couper par moitiés.</p>
        {gone.length > 0 ? (
          <p className="tool-notice" data-level="found">
            Défaut sur : {gone.map((cut) => `${cut.depart.trim() || 'départ sans nom'} (${faultNetworks.find((of) => of.id === cut.reseau)?.court})`).join(', ')}
          </p>
        ) : null}
        <div className="table-scroll">
          <table className="table fault-table">
            <thead>
              <tr>
                <th>Réseau</th>
                <th>Départ coupé</th>
                <th>Détecteur</th>
                <th>Note</th>
                <th>
                  <span className="visually-hidden">Retirer</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {search.journal.map((cut, index) => (
                <tr key={cut.id}>
                  <td>
                    <NetworkSelect label={`Réseau de la coupure ${index + 1}`} value={cut.reseau} onChange={(reseau) => setCut(cut.id, { reseau })} />
                  </td>
                  <td>
                    <input
                      aria-label={`Départ coupé ${index + 1}`}
                      placeholder="ex. Fusible F12 – câble 3"
                      value={cut.depart}
                      onChange={(event) => setCut(cut.id, { depart: event.target.value })}
                    />
                  </td>
                  <td>
                    <ToggleGroup<CutResult>
                      label={`Résultat de la coupure ${index + 1}`}
                      options={cutResults}
                      value={cut.resultat}
                      onChange={(resultat) => setCut(cut.id, { resultat })}
                    />
                  </td>
                  <td>
                    <input aria-label={`Note de la coupure ${index + 1}`} value={cut.note} onChange={(event) => setCut(cut.id, { note: event.target.value })} />
                  </td>
                  <td>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Retirer la coupure ${index + 1}`}
                      title={`Retirer la coupure ${index + 1}`}
                      onClick={() => update((current) => ({ ...current, journal: current.journal.filter((entry) => entry.id !== cut.id) }))}
                    >
                      <TrashIcon size={16} />
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <button
          type="button"
          className="button button-outline is-small fault-add"
          onClick={() =>
            update((current) => ({
              ...current,
              journal: [...current.journal, { id: crypto.randomUUID(), reseau: networkForNewCut(analysis.diagnoses), depart: '', resultat: '', note: '' }],
            }))
          }
        >
          <PlusIcon size={16} />
          <span>Ajouter une coupure</span>
        </button>
      </StepCard>

      <StepCard number={6} title="Mesures au mégohmmètre">
        <p className="tool-lead">Partie isolée et consignée, électronique et parafoudres débranchés. Pour un câble, la longueur ramène le seuil en MΩ·km.</p>
        <div className="table-scroll">
          <table className="table fault-table">
            <thead>
              <tr>
                <th>Réseau</th>
                <th>Conducteur / repère</th>
                <th>Lecture</th>
                <th>Câble (km)</th>
                <th>Verdict</th>
                <th>
                  <span className="visually-hidden">Retirer</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {search.megohm.map((reading, index) => {
                const verdict = megohmVerdict(reading, search.etat);
                return (
                  <tr key={reading.id}>
                    <td>
                      <NetworkSelect label={`Réseau de la lecture ${index + 1}`} value={reading.reseau} onChange={(reseau) => setReading(reading.id, { reseau })} />
                    </td>
                    <td>
                      <input
                        aria-label={`Repère de la lecture ${index + 1}`}
                        placeholder="ex. Câble 3 – conducteur 7"
                        value={reading.repere}
                        onChange={(event) => setReading(reading.id, { repere: event.target.value })}
                      />
                    </td>
                    <td>
                      <NumberField label="" ariaLabel={`Lecture ${index + 1} en MΩ`} unit="MΩ" value={reading.mohms} onChange={(mohms) => setReading(reading.id, { mohms })} />
                    </td>
                    <td>
                      <NumberField label="" ariaLabel={`Longueur du câble ${index + 1} en km`} unit="km" placeholder="—" value={reading.km} onChange={(km) => setReading(reading.id, { km })} />
                    </td>
                    <td>
                      <span className="fault-verdict" title={verdict.rule} data-correct={verdict.correct === undefined ? undefined : String(verdict.correct)}>
                        {verdict.correct === undefined ? `≥ ${formatOhms(verdict.limit)}` : verdict.correct ? 'Correct' : 'Insuffisant'}
                      </span>
                    </td>
                    <td>
                      <button
                        type="button"
                        className="icon-button"
                        aria-label={`Retirer la lecture ${index + 1}`}
                        title={`Retirer la lecture ${index + 1}`}
                        onClick={() => update((current) => ({ ...current, megohm: current.megohm.filter((entry) => entry.id !== reading.id) }))}
                      >
                        <TrashIcon size={16} />
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <button
          type="button"
          className="button button-outline is-small fault-add"
          onClick={() =>
            update((current) => ({
              ...current,
              megohm: [
                ...current.megohm,
                { id: crypto.randomUUID(), reseau: networkForNewReading(current.journal, analysis.diagnoses), repere: '', mohms: '', km: '' },
              ],
            }))
          }
        >
          <PlusIcon size={16} />
          <span>Ajouter une lecture</span>
        </button>
      </StepCard>

      <StepCard number={7} title="Causes fréquentes à vérifier">
        <div className="fault-causes">
          {analysis.causeNetworks.map((id) => (
            <fieldset key={id}>
              <legend>{faultNetworks.find((of) => of.id === id)?.label}</legend>
              {frequentCauses[id].map((cause) => {
                const key = `${id}:${cause.id}`;
                return (
                  <label key={key} className="check">
                    <input type="checkbox" checked={search.causes.includes(key)} onChange={() => toggle('causes', key)} />
                    <span>{cause.label}</span>
                  </label>
                );
              })}
            </fieldset>
          ))}
        </div>
      </StepCard>
    </div>
  );
}

function NetworkSelect({ label, value, onChange }: { label: string; value: NetworkId; onChange: (value: NetworkId) => void }) {
  return (
    <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value as NetworkId)}>
      {faultNetworks.map((of) => (
        <option key={of.id} value={of.id}>
          {of.court}
        </option>
      ))}
    </select>
  );
}

type NetworkCardProps = {
  of: FaultNetwork;
  readings: NetworkReadings;
  diagnosis: Diagnosis;
  threshold: { threshold: number; rule: string };
  onChange: (changes: Partial<NetworkReadings>) => void;
};

function diagnosisHeading(diagnosis: Diagnosis, of: FaultNetwork): string {
  switch (diagnosis.etat) {
    case 'defaut':
      return `Défaut sur ${poleNames(diagnosis.pole, of)}`;
    case 'sain':
      return 'Réseau sain';
    case 'invalide':
      return 'Mesures à refaire';
    case 'inconnu':
      return 'En attente';
  }
}

function NetworkCard({ of, readings, diagnosis, threshold, onChange }: NetworkCardProps) {
  const calcul = diagnosis.calcul;
  const otherNotes = diagnosis.etat === 'sain' ? [] : (calcul?.notes ?? []).filter((note) => note !== diagnosis.texte);
  return (
    <article className="fault-network" data-state={diagnosis.etat}>
      <header>
        <h4>{of.label}</h4>
        <p>{of.role}</p>
      </header>
      <div className="field-row">
        <NumberField label={`U (${of.plus} / ${of.moins})`} unit="V" placeholder="—" value={readings.u} onChange={(u) => onChange({ u })} />
        <NumberField label={`${of.plus} / terre`} unit="V" placeholder="—" value={readings.plus} onChange={(plus) => onChange({ plus })} />
        <NumberField label={`${of.moins} / terre`} unit="V" placeholder="—" value={readings.moins} onChange={(moins) => onChange({ moins })} />
      </div>
      <div className="field">
        <span className="field-label">Détecteur d’isolement</span>
        <ToggleGroup<DetectorState>
          label={`Détecteur ${of.label}`}
          options={detectorStates}
          value={readings.voyant as DetectorState}
          onChange={(voyant) => onChange({ voyant })}
        />
      </div>
      <div className="fault-diagnosis" role="status">
        <div className="fault-diagnosis-head">
          <strong>{diagnosisHeading(diagnosis, of)}</strong>
          {diagnosis.franc !== undefined ? (
            <span className="tool-tag" data-state={diagnosis.franc ? 'franc' : 'resistif'}>
              {diagnosis.franc ? 'Défaut franc' : 'Défaut résistif'}
            </span>
          ) : null}
        </div>
        <p>
          {diagnosis.texte}
          {diagnosis.franc === false ? ' Souvent de l’humidité : noter la météo à chaque apparition.' : ''}
        </p>
        {calcul?.global !== undefined ? (
          <dl className="fault-values">
            <div>
              <dt>R+ (pôle + / terre)</dt>
              <dd>{formatOhms(calcul.plus)}</dd>
            </div>
            <div>
              <dt>R− (pôle − / terre)</dt>
              <dd>{formatOhms(calcul.minus)}</dd>
            </div>
            <div>
              <dt>Isolement global</dt>
              <dd>{formatOhms(calcul.global)}</dd>
            </div>
            <div>
              <dt>Seuil</dt>
              <dd>{formatOhms(threshold.threshold)}</dd>
            </div>
          </dl>
        ) : null}
        {otherNotes.map((note) => (
          <p key={note} className="fault-note">
            {note}
          </p>
        ))}
      </div>
      <p className="field-hint">Seuil : {threshold.rule}</p>
    </article>
  );
}
