// The editor of one maintenance sheet: header, identification with the
// type's computation panels, items, readings with their limits, general
// observations, the live preview beside the form, saving, exports and
// deletion.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { maintenanceClient, MAINTENANCE_CHANGED, type MaintenanceItem, type MaintenanceSettings } from '../api/maintenance';
import type { Company, Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, EyeIcon, FileIcon, PlusIcon, PrinterIcon, TrashIcon } from '../components/icons';
import { LogoPicker, type OfferedLogo } from '../companies/LogoPicker';
import { DeleteSheetDialog } from './DeletionDialogs';
import { NoticeBanner } from '../components/NoticeBanner';
import { centreForKilometrePoint } from '../lib/centres';
import { counted } from '../lib/text';
import { LogoImage } from '../companies/LogoImage';
import { openReferencePreview, useReferencesRight } from '../platform/rights';
import { DcvBridgesBlock } from '../sheets/DcvBridgesBlock';
import { LiveSheetPreview } from '../sheets/LiveSheetPreview';
import { previewShown, rememberAgent, rememberedAgent, rememberPreview } from '../sheets/maintenanceEditorSettings';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { cepTerminals } from '../sheets/templates';
import { iteTerminations } from '../sheets/ite';
import { ItePanel, SynopticSwitches, Um71cbPanel } from '../sheets/TrackCircuitPanels';
import { um71cbDefaults } from '../sheets/um71cbSettings';
import { BatteryPanel, DischargePanel } from './BatteryPanels';
import { LAMP_LOOKUP_KEYS, lookUpLamp } from './lampRules';
import { CadreBGrid } from './CadreBGrid';
import { ADD_MESSAGE, AddedMessages, AddMessageForm, addMessage, BspCalculationPanel, BspLimits, bspMessageOptions, bspOutOfSystem, CepAddresses, chooseMessage, removeMessage } from './BspPanels';
import { cleanKilometrePoint, fileBaseName, hiddenIdentification, newItem, newReading, sheetTitle, typeForSheet } from './catalogue';
import { completeness, outOfLimitsCount } from './checks';
import { itemsPdf, sheetLogoHash, sheetWorkbooks } from './documents';
import { groupsOf, IdentificationInput } from './fieldInputs';
import { ApplianceTable, CDV_APPLIANCES_GROUP, rememberAppliances, SJB_APPLIANCES_GROUP } from './Um71cbAppliances';
import { ReadingCard } from './ReadingCard';
import type { FieldDef, HeaderKey, SheetType } from './fields';
import { cleanSheet, ident, str } from './mt476';
import { joinLine, markTaken, referenceParts, splitLine, type MaintenancePoste } from './screen';
import { useEditorGuard } from '../components/leaveGuard';
import { useScreenHeading } from '../components/screenFocus';

type Props = {
  project: Project;
  companies: Company[];
  poste: MaintenancePoste | undefined;
  opened: { id: string | null; revision: number; sheet: MaintenanceSheet };
  items: MaintenanceItem[];
  settings: MaintenanceSettings;
  editable: boolean;
  onClose: (notice?: string) => void;
  onSaved: () => void;
};

const DEFAULT_HEADER: HeaderKey[] = ['ligne', 'entete', 'poste', 'repere', 'voie', 'pk'];
const HEADER_GROUP = 'En-tête';

/** The sheet as the editor holds it: every member in its form (a document of another workstation may not be), and a `dcv` sheet without `pkPoste` given its centre's PK, else its poste's. */
export function openedSheet(sheet: MaintenanceSheet, poste: MaintenancePoste | undefined): MaintenanceSheet {
  const copy = um71cbDefaults(JSON.parse(JSON.stringify(cleanSheet(sheet))) as MaintenanceSheet);
  if (copy.typeId === 'dcv' && !ident(copy, 'pkPoste')) {
    const centre = poste?.centres.find((c) => c.id === ident(copy, 'centreId'));
    copy.identification = { ...(copy.identification ?? {}), pkPoste: cleanKilometrePoint(centre?.pk || poste?.pk || '') };
  }
  return copy;
}

function posteLabel(type: SheetType, sheet: MaintenanceSheet): string {
  const posteCentre = ident(sheet, 'posteCentre');
  const posteCai = ident(sheet, 'posteCai');
  if (type.identification.some((f) => f.key === 'posteCentre')) return posteCentre === 'Poste' ? 'Nom du poste' : posteCentre === 'Centre' ? 'Nom du centre' : 'Nom du poste ou centre';
  if (type.identification.some((f) => f.key === 'posteCai')) return posteCai === 'Poste' ? 'Nom du poste' : posteCai === 'CAI' ? 'Nom du CAI' : 'Nom du poste ou CAI';
  return 'Poste';
}

/** The rows and columns of a group whose every label is "<row> : <column>", when they form a full grid of 2 × 2 or more. */
export function gridOf(fields: FieldDef[]): { rows: string[]; columns: string[]; at: (row: string, column: string) => FieldDef | undefined } | null {
  const parts = fields.map((field) => /^(.+?) : (.+)$/.exec(field.label));
  if (parts.some((p) => !p)) return null;
  const rows = [...new Set(parts.map((p) => p![1]))];
  const columns = [...new Set(parts.map((p) => p![2]))];
  if (rows.length < 2 || columns.length < 2 || rows.length * columns.length !== fields.length) return null;
  const at = (row: string, column: string) => fields.find((_, i) => parts[i]![1] === row && parts[i]![2] === column);
  if (rows.some((row) => columns.some((column) => !at(row, column)))) return null;
  return { rows, columns, at };
}

/** The calibration reference: the earliest reading for `bsp`, else the most recent "Étalonnage". */
export function calibrationReference(sheet: MaintenanceSheet): string | null {
  const readings = sheet.releves ?? [];
  if (readings.length < 2) return null;
  const byDate = [...readings].sort((a, b) => str(a.date).localeCompare(str(b.date)));
  if (sheet.typeId === 'bsp') return byDate[0].id;
  const calibrations = byDate.filter((reading) => reading.nature === 'Étalonnage');
  return calibrations.length ? calibrations[calibrations.length - 1].id : null;
}

export function MaintenanceEditor({ project, companies, poste, opened, items, settings, editable, onClose, onSaved }: Props) {
  const screenHeading = useScreenHeading();
  const [id, setId] = useState(opened.id);
  const [revision, setRevision] = useState(opened.revision);
  const [doc, setDoc] = useState(() => openedSheet(opened.sheet, poste));
  const [base, setBase] = useState(() => (opened.id ? JSON.stringify(openedSheet(opened.sheet, poste)) : ''));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [focus, setFocus] = useState<string | null>(null);
  const [preview, setPreview] = useState(previewShown);
  const [deleting, setDeleting] = useState(false);
  const [pickingLogo, setPickingLogo] = useState(false);
  const [missingOpen, setMissingOpen] = useState(false);
  const [addingMessage, setAddingMessage] = useState<{ key: string; refused: boolean } | null>(null);
  const referencesRight = useReferencesRight();

  const type = useMemo(() => typeForSheet(doc), [doc.typeId, doc.identification]); // eslint-disable-line react-hooks/exhaustive-deps
  const title = sheetTitle(doc);
  const dirty = !id || JSON.stringify(doc) !== base;
  const count = useMemo(() => completeness(doc), [doc]);
  const outside = useMemo(() => outOfLimitsCount(doc), [doc]);
  const mark = str(doc.repere).trim();
  const taken = markTaken(doc, id, items);
  const markMissing = Boolean(type?.repere) && !mark;
  const hidden = useMemo(() => hiddenIdentification(doc), [doc]);
  const reference = calibrationReference(doc);
  const logoHash = sheetLogoHash(doc, settings);

  useEffect(() => {
    if (!dirty || !editable) return;
    const warn = (event: BeforeUnloadEvent) => event.preventDefault();
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [dirty, editable]);

  const change = (update: (sheet: MaintenanceSheet) => MaintenanceSheet) => setDoc((current) => update(current));
  const setHeader = (key: 'ligne' | 'voie' | 'pk' | 'repere', value: string) => change((sheet) => ({ ...sheet, [key]: value }));
  const setIdent = (key: string, value: string) =>
    change((sheet) => {
      const identification = { ...(sheet.identification ?? {}), [key]: value };
      return { ...sheet, identification: sheet.typeId === 'lampes' && LAMP_LOOKUP_KEYS.has(key) ? lookUpLamp(identification) : identification };
    });
  const setReading = useCallback(
    (readingId: string, update: (reading: SheetReading) => SheetReading) =>
      setDoc((sheet) => ({ ...sheet, releves: (sheet.releves ?? []).map((reading) => (reading.id === readingId ? update(reading) : reading)) })),
    [],
  );
  const removeReading = useCallback((readingId: string) => setDoc((sheet) => ({ ...sheet, releves: (sheet.releves ?? []).filter((r) => r.id !== readingId) })), []);
  // What the readings' limits read of the sheet: a reading redraws only when it or these change.
  const readingsShared = type ? limitsFollowReadings(type) : false;
  const limitsSheet = useMemo(() => doc, [doc.typeId, doc.identification, doc.pk, doc.items, readingsShared ? doc.releves : null]); // eslint-disable-line react-hooks/exhaustive-deps

  const chooseCentre = (centreId: string) =>
    change((sheet) => {
      const centre = poste?.centres.find((c) => c.id === centreId);
      const identification: Record<string, string> = { ...(sheet.identification ?? {}), centreId };
      if (sheet.typeId === 'dcv') {
        identification.pkPoste = cleanKilometrePoint(centre?.pk || poste?.pk || '');
        identification.centre = centre?.name ?? '';
      }
      return { ...sheet, identification };
    });

  /** Whether the sheet is stored once it returns: a mark missing or taken, or a refused save, keeps it as typed. */
  const save = async (): Promise<boolean> => {
    if (!dirty) return true;
    if (markMissing || taken) return false;
    setBusy(true);
    setError('');
    try {
      const saved = await maintenanceClient.save(project.id, id, revision, doc);
      for (const reading of doc.releves ?? []) rememberAgent(reading.agent ?? '');
      if (doc.typeId === 'cdv-um71-cb') rememberAppliances(doc);
      const sheet = openedSheet(saved.sheet, poste);
      setId(saved.id);
      setRevision(saved.revision);
      setDoc(sheet);
      setBase(JSON.stringify(sheet));
      setNotice(`Fiche « ${sheetTitle(sheet)} » enregistrée.`);
      onSaved();
      window.dispatchEvent(new Event(MAINTENANCE_CHANGED));
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const leaveEditor = useEditorGuard({
    unsaved: dirty && editable,
    message: id ? 'Les modifications de cette fiche seront perdues.' : 'La fiche n’a pas encore été enregistrée : elle sera perdue.',
    save,
    blocker: markMissing ? 'repère de la fiche à renseigner' : taken ? `la fiche « ${mark} » existe déjà pour ce type sur ce poste` : undefined,
  });
  const leave = () => leaveEditor(() => onClose());

  const exporting = async (work: () => Promise<string | null | void>, done: (path: string) => string) => {
    setBusy(true);
    setError('');
    try {
      const path = await work();
      if (path) setNotice(done(path));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const pdfBytes = () => itemsPdf([{ id: id ?? '', revision, sheet: doc }], settings, project);
  const savePdf = () => exporting(async () => maintenanceClient.savePdf(project.id, await pdfBytes(), fileBaseName(doc)), (path) => `PDF enregistré : ${path}`);
  const saveXlsx = () =>
    exporting(async () => maintenanceClient.saveXlsx(project.id, await sheetWorkbooks(doc, fileBaseName(doc), settings)), (path) => `Classeur Excel enregistré : ${path}`);
  const print = () => exporting(async () => maintenanceClient.print(await pdfBytes()), () => '');

  const remove = async () => {
    if (!id) return;
    setBusy(true);
    try {
      await maintenanceClient.remove(project.id, id, revision);
      window.dispatchEvent(new Event(MAINTENANCE_CHANGED));
      onClose(`Fiche « ${title} » supprimée définitivement.`);
    } catch (failure) {
      setDeleting(false);
      setError(errorText(failure));
      setBusy(false);
    }
  };

  if (!type)
    return (
      <div className="maintenance-editor stack">
        <Button type="button" variant="ghost" onClick={() => onClose()}>
          <ArrowLeftIcon size={16} /> Fiches de maintenance
        </Button>
        <p className="empty-state">Type de fiche inconnu sur ce poste de travail : la fiche est conservée telle qu’elle a été reçue.</p>
      </div>
    );

  const disabled = !editable;
  const headerOrder = type.ordreEntete ?? DEFAULT_HEADER;
  const headerFields = type.identification.filter((field) => field.group === HEADER_GROUP);
  const identificationFields = type.identification.filter((field) => field.group !== HEADER_GROUP && !hidden.has(field.key));
  const centreId = ident(doc, 'centreId');
  const pkCentre = poste && !centreId ? centreForKilometrePoint(poste.centres, doc.pk) : undefined;
  const otherBsp = doc.typeId === 'bsp' ? items.filter((item) => item.id !== id && item.sheet.typeId === 'bsp').map((item) => item.sheet) : [];
  const bspAids = doc.typeId === 'bsp' ? bspIdentificationAids(doc, otherBsp) : null;
  const setIdentification = (identification: Record<string, string>) => change((sheet) => ({ ...sheet, identification }));
  const identInput = (field: FieldDef) => {
    const shown = bspAids
      ? bspAids.field(field)
      : doc.typeId === 'cdv-ite' && field.key === 'termination'
        ? { ...field, options: iteTerminations(doc.identification ?? {}, field.options) }
        : field;
    const message = bspAids !== null && /^msg\d$/.test(field.key);
    return (
      <IdentificationInput
        key={field.key}
        field={shown}
        value={ident(doc, field.key)}
        disabled={disabled}
        optionLabel={message ? bspAids.messageLabel : undefined}
        action={message && editable ? { value: ADD_MESSAGE, label: '＋ Ajouter un message…' } : undefined}
        onFocus={() => setFocus(`id:${field.key}`)}
        onChange={(value) => {
          if (!message) return setIdent(field.key, value);
          if (value === ADD_MESSAGE) return setAddingMessage({ key: field.key, refused: false });
          setIdentification(chooseMessage(doc, otherBsp, field.key, value));
        }}
      />
    );
  };

  const header: Record<string, ReactNode> = {
    ligne: type.sansEntete?.includes('ligne') ? null : (
      <div key="ligne" className="mt-pair">
        <label className="mt-field">
          <span>Ligne de</span>
          <input value={splitLine(str(doc.ligne))[0]} maxLength={100} placeholder="Gonesse" disabled={disabled} onFocus={() => setFocus('h:ligne')} onChange={(event) => setHeader('ligne', joinLine(event.target.value, splitLine(str(doc.ligne))[1]))} />
        </label>
        <label className="mt-field">
          <span>à</span>
          <input value={splitLine(str(doc.ligne))[1]} maxLength={100} placeholder="Lille-Frontière" disabled={disabled} onFocus={() => setFocus('h:ligne')} onChange={(event) => setHeader('ligne', joinLine(splitLine(str(doc.ligne))[0], event.target.value))} />
        </label>
      </div>
    ),
    entete: headerFields.map(identInput),
    posteCentre: headerFields.filter((f) => f.key === 'posteCentre').map(identInput),
    posteCai: headerFields.filter((f) => f.key === 'posteCai').map(identInput),
    emission: headerFields.filter((f) => f.key === 'emission').map(identInput),
    centre: headerFields.filter((f) => f.key === 'centre').map(identInput),
    poste: (
      <div key="poste" className="mt-pair">
        <label className="mt-field">
          <span>{posteLabel(type, doc)}</span>
          <input value={str(doc.poste)} readOnly disabled />
        </label>
        {poste?.centres.length ? (
          <label className="mt-field">
            <span>Centre du poste</span>
            <select value={centreId} disabled={disabled} onChange={(event) => chooseCentre(event.target.value)}>
              <option value="">Aucun (rattachée au poste)</option>
              {poste.centres.map((centre) => (
                <option key={centre.id} value={centre.id}>
                  {centre.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        {editable && pkCentre ? (
          <button type="button" className="link-button" onClick={() => chooseCentre(pkCentre.id)}>
            {`PK dans la zone ${pkCentre.from} → ${pkCentre.to} : rattacher à ${pkCentre.name}`}
          </button>
        ) : null}
      </div>
    ),
    repere: type.repere ? (
      <label key="repere" className="mt-field">
        <span>{type.repere.label}</span>
        <input
          value={str(doc.repere)}
          maxLength={80}
          placeholder={type.repere.placeholder}
          disabled={disabled}
          aria-invalid={markMissing || taken || undefined}
          onFocus={() => setFocus('h:repere')}
          onChange={(event) => setHeader('repere', event.target.value)}
        />
        {taken ? <span className="field-error">{`La fiche « ${mark} » existe déjà pour ce type sur ce poste.`}</span> : null}
      </label>
    ) : null,
    voie: type.sansEntete?.includes('voie') ? null : (
      <label key="voie" className="mt-field">
        <span>Voie</span>
        <input value={str(doc.voie)} maxLength={40} disabled={disabled} onFocus={() => setFocus('h:voie')} onChange={(event) => setHeader('voie', event.target.value)} />
      </label>
    ),
    pk: type.sansEntete?.includes('pk') ? null : (
      <label key="pk" className="mt-field">
        <span>PK</span>
        <input value={str(doc.pk)} maxLength={40} disabled={disabled} onFocus={() => setFocus('h:pk')} onChange={(event) => setHeader('pk', cleanKilometrePoint(event.target.value))} />
      </label>
    ),
  };

  const companyName = companies.find((company) => company.logoHash === settings.logoHash)?.name;
  const logoChipText = doc.logoHash ? 'Logo propre à la fiche' : settings.logoHash ? `Logo du chantier (${companyName ?? 'défini'})` : 'Aucun logo';

  const panelFor = (group: string): ReactNode => {
    if (doc.typeId === 'bsp' && group === 'Calculs') return <BspCalculationPanel sheet={doc} />;
    if (doc.typeId === 'bsp' && group === 'Réglage de la CEP') return <CepAddresses sheet={doc} editable={editable} onChange={setIdent} />;
    if (doc.typeId === 'bsp' && group === 'Filtre et messages')
      return (
        <>
          {addingMessage ? (
            <AddMessageForm
              refused={addingMessage.refused}
              onCancel={() => setAddingMessage(null)}
              onAdd={(name, number) => {
                const added = addMessage(doc, bspAids!.options, addingMessage.key, name, number);
                if (added === 'exists') return setAddingMessage({ ...addingMessage, refused: true });
                setIdentification(added);
                setAddingMessage(null);
              }}
            />
          ) : null}
          <AddedMessages sheet={doc} editable={editable} onRemove={(name) => setIdentification(removeMessage(doc, name))} />
        </>
      );
    if (doc.typeId === 'cdv-um71-cb' && group === 'Réglage') return <Um71cbPanel sheet={doc} />;
    if (doc.typeId === 'cdv-ite' && group === 'Longueurs et résistances') return <ItePanel sheet={doc} />;
    if (group === 'Batterie d’accumulateurs') return doc.typeId === 'decharges' ? <DischargePanel sheet={doc} /> : <BatteryPanel sheet={doc} />;
    return null;
  };
  const identificationBlock = (group: { name: string; fields: FieldDef[] }) => {
    if (doc.typeId === 'dcv' && group.name === 'Ponts de réglage des émetteurs')
      return (
        <DcvBridgesBlock
          sheet={doc}
          editable={editable}
          onChange={setIdent}
          field={(key, label, placeholder, unit) => {
            const field = group.fields.find((f) => f.key === key) ?? { key, label, placeholder, unit, kind: 'text' as const };
            return identInput({ ...field, label, placeholder, unit });
          }}
        />
      );
    if (doc.typeId === 'lampes' && group.name === 'Cadre B (DATZD)')
      return <CadreBGrid sheet={doc} disabled={disabled} onChange={setIdent} onFocus={(key) => setFocus(`id:${key}`)} />;
    if (doc.typeId === 'cdv-um71-cb' && (group.name === CDV_APPLIANCES_GROUP || group.name === SJB_APPLIANCES_GROUP))
      return <ApplianceTable group={group.name} sheet={doc} disabled={disabled} onChange={setIdent} onFocus={(key) => setFocus(`id:${key}`)} />;
    if (doc.typeId === 'cdv-um71-cb' && group.name === 'Synoptique') return <SynopticSwitches identification={doc.identification ?? {}} editable={editable} onChange={setIdent} />;
    const grid = gridOf(group.fields);
    return (
      <>
        {grid ? (
          <table className="table mt-grid">
            <thead>
              <tr>
                <th />
                {grid.columns.map((column) => (
                  <th key={column}>{column}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {grid.rows.map((row) => (
                <tr key={row}>
                  <th>{row}</th>
                  {grid.columns.map((column) => {
                    const field = grid.at(row, column)!;
                    return <td key={column}>{identInput({ ...field, label: `${row} : ${column}` })}</td>;
                  })}
                </tr>
              ))}
            </tbody>
          </table>
        ) : (
          <div className="mt-fields">{group.fields.map(identInput)}</div>
        )}
        {panelFor(group.name)}
      </>
    );
  };

  const readings = [...(doc.releves ?? [])].sort((a, b) => str(b.date).localeCompare(str(a.date)));
  const drawnReadings = useDrawnCount(readings.length);
  const references = referenceParts(type.referentiel);
  const exportHint = dirty ? 'Enregistrez la fiche avant de l’exporter ou de l’imprimer' : undefined;

  return (
    <div className={`maintenance-editor${preview ? ' has-preview' : ''}`}>
      <div className="maintenance-form stack">
        <div className="detail-toolbar">
          <Button type="button" variant="ghost" onClick={leave}>
            <ArrowLeftIcon size={16} /> Fiches de maintenance
          </Button>
        </div>
        <header className="page-header">
          <div>
            <h1 {...screenHeading}>
              {title} {id ? null : <span className="mt-badge">Nouvelle fiche</span>}
            </h1>
            <p className="muted">{[type.titre, type.symbole ? `Sy ${type.symbole}` : '', str(doc.poste)].filter(Boolean).join(' · ')}</p>
          </div>
        </header>
        {references.length ? (
          <p className="mt-references">
            Référentiels :{' '}
            {references.map((part, index) => (
              <span key={part.text}>
                {index ? ' · ' : ''}
                {part.code && referencesRight ? (
                  <button type="button" className="link-button" title={`Aperçu de ${part.code}`} onClick={() => openReferencePreview(part.code!)}>
                    {part.text}
                  </button>
                ) : (
                  part.text
                )}
              </span>
            ))}
          </p>
        ) : null}
        <div className="mt-completeness">
          {count.percent >= 100 ? (
            <span> Fiche remplie à 100 %</span>
          ) : (
            <button type="button" className="link-button" aria-expanded={missingOpen} onClick={() => setMissingOpen(!missingOpen)}>
              {`${count.percent} % remplie · ${counted(count.missing.length, 'élément')} à compléter`}
            </button>
          )}
          {missingOpen && count.percent < 100 ? (
            <ul className="mt-missing">
              {count.missing.map((label) => (
                <li key={label}>{label}</li>
              ))}
            </ul>
          ) : null}
        </div>
        <div className="row mt-toolbar">
          <Button
            type="button"
            variant="outline"
            aria-pressed={preview}
            title="Afficher la fiche imprimée à côté du formulaire"
            onClick={() => {
              rememberPreview(!preview);
              setPreview(!preview);
            }}
          >
            <EyeIcon size={16} /> Fiche en direct
          </Button>
          <span className="row" role="group" title={exportHint}>
            <Button
              type="button"
              variant="outline"
              disabled={busy || dirty || doc.typeId === 'dcv'}
              title={doc.typeId === 'dcv' ? 'Pas de modèle Excel pour ce type de fiche' : 'Classeur Excel de la fiche, valeurs telles qu’affichées (sans formules)'}
              onClick={() => void saveXlsx()}
            >
              <FileIcon size={16} /> Excel
            </Button>
            <Button type="button" variant="outline" disabled={busy || dirty} onClick={() => void savePdf()}>
              <FileIcon size={16} /> PDF
            </Button>
            <Button type="button" variant="outline" disabled={busy || dirty} onClick={() => void print()}>
              <PrinterIcon size={16} /> Imprimer
            </Button>
          </span>
          {editable ? (
            <>
              {id ? (
                <Button type="button" variant="outline" title="Supprimer la fiche" aria-label="Supprimer la fiche" disabled={busy} onClick={() => setDeleting(true)}>
                  <TrashIcon size={16} />
                </Button>
              ) : null}
              {id && dirty ? (
                <Button type="button" variant="outline" onClick={() => setDoc(JSON.parse(base) as MaintenanceSheet)}>
                  Annuler
                </Button>
              ) : null}
              <Button type="button" disabled={busy || !dirty || markMissing || taken} onClick={() => void save()}>
                Enregistrer
              </Button>
            </>
          ) : null}
        </div>
        {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
        <NoticeBanner message={notice} onDone={() => setNotice('')} />
        {outside > 0 ? <p className="mt-outside">{` ${counted(outside, 'valeur')} hors limites dans les relevés (en rouge).`}</p> : null}

        <section className="card stack" aria-label="En-tête">
          <h2>En-tête</h2>
          <div className="mt-fields">
            {headerOrder.map((key) => header[key] ?? null)}
            <div className="mt-field">
              <span>Logo</span>
              <button type="button" className="logo-chip" disabled={disabled} onClick={() => setPickingLogo(true)}>
                <LogoImage hash={logoHash} label="Logo de la fiche" size={24} />
                {logoChipText}
              </button>
            </div>
          </div>
        </section>

        {identificationFields.length ? (
          <section className="card stack" aria-label="Identification">
            <h2>Identification</h2>
            {groupsOf(identificationFields).map((group) => (
              <fieldset key={group.name} className="mt-group">
                {group.name ? <legend>{group.name}</legend> : null}
                {identificationBlock(group)}
              </fieldset>
            ))}
          </section>
        ) : null}

        {type.items ? (
          <section className="card stack" aria-label={type.items.plural}>
            <h2>{type.items.plural}</h2>
            <div className="table-scroll">
              <table className="table">
                <thead>
                  <tr>
                    <th>{type.items.label}</th>
                    {type.items.fields.map((field) => (
                      <th key={field.key}>{field.label}</th>
                    ))}
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {(doc.items ?? []).map((item) => (
                    <tr key={item.id}>
                      <td>
                        <input
                          aria-label={`${type.items!.label} ${item.label}`}
                          value={item.label}
                          maxLength={80}
                          placeholder={type.items!.placeholder}
                          disabled={disabled}
                          onFocus={() => setFocus(`it:${item.id}:label`)}
                          onChange={(event) => change((sheet) => ({ ...sheet, items: (sheet.items ?? []).map((it) => (it.id === item.id ? { ...it, label: event.target.value } : it)) }))}
                        />
                      </td>
                      {type.items!.fields.map((field) => {
                        const setField = (value: string) =>
                          change((sheet) => ({ ...sheet, items: (sheet.items ?? []).map((it) => (it.id === item.id ? { ...it, fields: { ...it.fields, [field.key]: value } } : it)) }));
                        const value = str(item.fields?.[field.key]);
                        return (
                          <td key={field.key}>
                            {field.options ? (
                              <select aria-label={`${item.label} : ${field.label}`} value={value} disabled={disabled} onChange={(event) => setField(event.target.value)}>
                                <option value="">—</option>
                                {field.options.map((option) => (
                                  <option key={option}>{option}</option>
                                ))}
                              </select>
                            ) : (
                              <input aria-label={`${item.label} : ${field.label}`} value={value} maxLength={120} disabled={disabled} onFocus={() => setFocus(`it:${item.id}:${field.key}`)} onChange={(event) => setField(event.target.value)} />
                            )}
                          </td>
                        );
                      })}
                      <td>
                        {editable ? (
                          <Button
                            type="button"
                            variant="ghost"
                            aria-label={`Retirer ${item.label}`}
                            title={`Retirer ${item.label}`}
                            onClick={() =>
                              change((sheet) => ({
                                ...sheet,
                                items: (sheet.items ?? []).filter((it) => it.id !== item.id),
                                releves: (sheet.releves ?? []).map((reading) => {
                                  const { [item.id]: _removed, ...rest } = reading.items ?? {};
                                  return { ...reading, items: rest };
                                }),
                              }))
                            }
                          >
                            <TrashIcon size={16} />
                          </Button>
                        ) : null}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            {editable ? (
              <Button type="button" variant="outline" onClick={() => change((sheet) => ({ ...sheet, items: [...(sheet.items ?? []), newItem(String((sheet.items ?? []).length + 1))] }))}>
                <PlusIcon size={16} /> {`Ajouter : ${type.items.label.toLocaleLowerCase('fr')}`}
              </Button>
            ) : null}
          </section>
        ) : null}

        <section className="card stack" aria-label="Relevés">
          <div className="row mt-readings-head">
            <h2>Relevés</h2>
            <span className="muted">{readings.length ? counted(readings.length, 'relevé') : 'Aucun relevé'}</span>
            {editable ? (
              <Button type="button" variant="outline" onClick={() => change((sheet) => ({ ...sheet, releves: [...(sheet.releves ?? []), newReading(type, rememberedAgent())] }))}>
                <PlusIcon size={16} /> Nouveau relevé
              </Button>
            ) : null}
          </div>
          {doc.typeId === 'bsp' ? (
            <BspLimits sheet={doc} />
          ) : type.notes?.length ? (
            <div className="mt-notes">
              <strong>Valeurs de référence</strong>
              {type.notes.map((note) => (
                <p key={note} className="muted">
                  {note}
                </p>
              ))}
            </div>
          ) : null}
          {readings.slice(0, drawnReadings).map((reading) => (
            <ReadingCard
              key={reading.id}
              reading={reading}
              sheet={limitsSheet}
              type={type}
              disabled={disabled}
              editable={editable}
              isReference={reading.id === reference}
              setReading={setReading}
              setFocus={setFocus}
              onRemove={removeReading}
            />
          ))}
          {drawnReadings < readings.length ? <p className="muted">Affichage des relevés plus anciens…</p> : null}
        </section>

        <section className="card stack" aria-label="Observations générales">
          <h2>Observations générales</h2>
          <textarea aria-label="Observations générales" rows={3} maxLength={4000} value={str(doc.observations)} disabled={disabled} onChange={(event) => change((sheet) => ({ ...sheet, observations: event.target.value }))} />
        </section>
      </div>
      {preview ? (
        <aside className="maintenance-preview" aria-label="Fiche en direct">
          <LiveSheetPreview sheet={doc} logoHash={logoHash} chantier={`${project.number ?? ''} ${project.name ?? ''}`.trim()} focus={focus} footer={settings.footers?.[doc.typeId] ?? ''} />
        </aside>
      ) : null}

      {deleting ? <DeleteSheetDialog sheet={doc} title={title} busy={busy} onCancel={() => setDeleting(false)} onConfirm={() => void remove()} /> : null}

      {pickingLogo ? (
        <LogoPicker
          title="Logo de cette fiche"
          intro="Par défaut, la fiche reprend le logo du chantier. Choisissez-en un autre seulement si cette fiche doit porter un logo différent."
          current={doc.logoHash ?? null}
          logos={projectLogos(project, companies)}
          inheritLabel="Comme le chantier"
          inheritNote="Logo du chantier"
          inheritedHash={settings.logoHash ?? null}
          sampleTitle="FICHE DE MAINTENANCE"
          preview={{ missingInherited: 'Logo du chantier (aucun)' }}
          footnote="Les logos des entreprises se gèrent dans Entreprises."
          onChoose={(hash) => {
            change((sheet) => ({ ...sheet, logoHash: hash }));
            setPickingLogo(false);
          }}
          onClose={() => setPickingLogo(false)}
        />
      ) : null}
    </div>
  );
}

/** Whether a reading's limits depend on the other readings (UM 71 and battery rules). */
const limitsFollowReadings = (type: SheetType) => [...type.releve.general, ...(type.releve.item ?? [])].some((field) => field.dyn === 'um71' || field.dyn === 'accu');

const BSP_TERMINAL_KEYS = ['sgPlusBorne', 'sgMoinsBorne', 'sdPlusBorne', 'sdMoinsBorne'];

/** How a BSP sheet shows its identification: the other system's places "Sans objet", the CEP's terminals as placeholders, numbered messages. */
function bspIdentificationAids(sheet: MaintenanceSheet, others: readonly MaintenanceSheet[]) {
  const outside = bspOutOfSystem(sheet);
  const terminals = cepTerminals(ident(sheet, 'cep'))?.terminals;
  const options = bspMessageOptions(sheet, others);
  const labels = new Map(options.map((option) => [option.value, option.label]));
  return {
    field(field: FieldDef): FieldDef {
      if (outside.keys.has(field.key)) return { ...field, unavailable: outside.reason };
      const terminal = BSP_TERMINAL_KEYS.indexOf(field.key);
      if (terminal >= 0 && terminals) return { ...field, placeholder: String(terminals[terminal]) };
      if (/^msg\d$/.test(field.key)) return { ...field, options: options.map((option) => option.value) };
      return field;
    },
    messageLabel: (option: string) => labels.get(option) ?? option,
    options,
  };
}

/** The logos offered: the project's own, then each company's that is not deleted, each hash once. */
export function projectLogos(project: Project, companies: readonly Company[]): OfferedLogo[] {
  const logos: OfferedLogo[] = [];
  const own = (project.details as Record<string, unknown>).logoHash;
  if (typeof own === 'string' && own) logos.push({ hash: own, name: 'Logo du chantier', tag: 'Chantier' });
  for (const company of companies)
    if (company.logoHash && !company.deletedAt && !logos.some((logo) => logo.hash === company.logoHash)) logos.push({ hash: company.logoHash, name: company.name });
  return logos;
}

const READINGS_AT_ONCE = 12;
const READINGS_BATCH = 48;

/**
 * How many readings of a long sheet are drawn: the most recent ones with the
 * rest of the editor, the older ones a batch at a time after it, so that a
 * sheet of many years opens at once. Once all are drawn, all stay drawn.
 */
function useDrawnCount(total: number): number {
  const [drawn, setDrawn] = useState(() => (total <= READINGS_AT_ONCE ? Infinity : READINGS_AT_ONCE));
  useEffect(() => {
    if (drawn >= total) return;
    const timer = setTimeout(() => setDrawn(drawn + READINGS_BATCH >= total ? Infinity : drawn + READINGS_BATCH), 0);
    return () => clearTimeout(timer);
  }, [drawn, total]);
  return drawn;
}
