// The maintenance sheets of a project: the poste and centre choices, the
// family tabs, one group per type with its footer and PDF, the selection of
// several sheets, the new-sheet dialog, the project logo and the editor
// opened on a sheet.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { maintenanceClient, MAINTENANCE_CHANGED, type MaintenanceItem, type MaintenanceListing, type MaintenanceSettings } from '../api/maintenance';
import { BUSINESS_SYNCED, projectsClient, type ProjectRecord } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, CheckIcon, FileIcon, PlusIcon, TrashIcon } from '../components/icons';
import { LogoPicker } from '../companies/LogoPicker';
import { DeleteManyDialog } from './DeletionDialogs';
import { ExecutionDiagramSection } from './ExecutionDiagram';
import { NoticeBanner } from '../components/NoticeBanner';
import { counted, plural } from '../lib/text';
import { LogoImage } from '../companies/LogoImage';
import type { FolderPageProps } from '../pages/projects/folderProps';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { FAMILIES } from './catalogue';
import { itemsPdf } from './documents';
import type { Family, SheetType } from './fields';
import { FooterDialog } from './FooterDialog';
import { MaintenanceEditor, projectLogos } from './MaintenanceEditor';
import { maintenanceListing } from './mt476';
import { NewSheetDialog } from './NewSheetDialog';
import {
  catalogueOrder,
  centreSections,
  createdSheet,
  editableProject,
  familyCount,
  markOrLabel,
  postesHint,
  postesOf,
  rowProgress,
  sheetsText,
  shownItems,
  siteCount,
  typeGroups,
} from './screen';
import { useScreenHeading } from '../components/screenFocus';

type Opened = { id: string | null; revision: number; sheet: MaintenanceSheet };

const EMPTY_FAMILY: Record<Family, string> = {
  campagne: 'Aucune fiche de campagne pour ce poste : BSP, circuits de voie, lampes de feux, annonces, DBC, DCV, CmPt…',
  poste: 'Aucune fiche du poste : alimentations, ALIZET, batteries, décharges, isolement, prise de terre…',
};

export function MaintenancePage({ project, companies, onBack, openSheetId }: FolderPageProps & { openSheetId?: string }) {
  const screenHeading = useScreenHeading();
  const [listing, setListing] = useState<MaintenanceListing | null>(null);
  const [records, setRecords] = useState<ProjectRecord[] | null>(null);
  const [posteId, setPosteId] = useState<string | null>(null);
  const [centreId, setCentreId] = useState<string | null>(null);
  const [family, setFamily] = useState<Family>('campagne');
  const [selecting, setSelecting] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [opened, setOpened] = useState<Opened | null>(null);
  const [creating, setCreating] = useState<{ family?: Family; typeId?: string } | null>(null);
  const [footerType, setFooterType] = useState<SheetType | null>(null);
  const [pickingLogo, setPickingLogo] = useState(false);
  const [deletingMany, setDeletingMany] = useState<MaintenanceItem[] | null>(null);
  const [pendingOpen, setPendingOpen] = useState(openSheetId);

  const reload = useCallback(() => {
    maintenanceListing(project.id).then(setListing, (failure) => setError(errorText(failure)));
  }, [project.id]);
  const reloadPostes = useCallback(() => {
    projectsClient.records(project.id).then(setRecords, () => setRecords((current) => current ?? []));
  }, [project.id]);
  useEffect(() => {
    reload();
    reloadPostes();
    const synced = () => {
      reload();
      reloadPostes();
    };
    window.addEventListener(MAINTENANCE_CHANGED, reload);
    window.addEventListener(BUSINESS_SYNCED, synced);
    return () => {
      window.removeEventListener(MAINTENANCE_CHANGED, reload);
      window.removeEventListener(BUSINESS_SYNCED, synced);
    };
  }, [reload, reloadPostes]);

  const postes = useMemo(() => postesOf(records ?? []), [records]);
  const poste = postes.find((p) => p.id === posteId) ?? postes[0];
  const items = listing?.items ?? [];
  const settings: MaintenanceSettings = listing?.settings ?? { logoHash: null };
  const editable = editableProject(listing?.canEdit, project);
  const shown = useMemo(() => shownItems(items, poste?.id, centreId), [items, poste?.id, centreId]);
  const groups = typeGroups(shown, family);

  useEffect(() => {
    if (!pendingOpen || !listing || !records) return;
    const item = listing.items.find((entry) => entry.id === pendingOpen);
    setPendingOpen(undefined);
    if (!item) return;
    setPosteId(item.sheet.posteId ?? null);
    setOpened({ id: item.id, revision: item.revision, sheet: item.sheet });
  }, [pendingOpen, listing, records]);

  const run = async (work: () => Promise<string | null | void>, done?: (path: string) => string) => {
    setBusy(true);
    setError('');
    try {
      const path = await work();
      if (path && done) setNotice(done(path));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const savePdf = (chosen: MaintenanceItem[], name: string) =>
    run(async () => maintenanceClient.savePdf(project.id, await itemsPdf(catalogueOrder(chosen), settings, project), name), (path) => `PDF enregistré : ${path}`);
  const saveSettings = (next: MaintenanceSettings, done: string) =>
    run(async () => {
      const stored = (await maintenanceClient.saveSettings(project.id, next)) as MaintenanceSettings;
      setListing((current) => (current ? { ...current, settings: stored } : current));
      setNotice(done);
    });

  const deleteMany = async (chosen: MaintenanceItem[]) => {
    setBusy(true);
    let removed = 0;
    try {
      for (const item of chosen) {
        await maintenanceClient.remove(project.id, item.id, item.revision);
        removed += 1;
      }
      setNotice(`${counted(removed, 'fiche')} ${plural(removed, 'supprimée')} définitivement.`);
    } catch (failure) {
      setError(removed ? `${counted(removed, 'fiche')} ${plural(removed, 'supprimée')}, puis : ${errorText(failure)}` : errorText(failure));
    } finally {
      setBusy(false);
      setDeletingMany(null);
      setSelecting(null);
      setSelected(new Set());
      reload();
      window.dispatchEvent(new Event(MAINTENANCE_CHANGED));
    }
  };

  if (opened)
    return (
      <MaintenanceEditor
        key={opened.id ?? 'new'}
        project={project}
        companies={companies}
        poste={postes.find((p) => p.id === opened.sheet.posteId) ?? poste}
        opened={opened}
        items={items}
        settings={settings}
        editable={editable}
        onSaved={reload}
        onClose={(done) => {
          setOpened(null);
          if (done) setNotice(done);
          reload();
        }}
      />
    );

  const hint = postesHint(records === null, postes.length, siteCount(records ?? []));
  const posteName = poste?.name || 'Poste';
  const chooseType = (type: SheetType) => {
    if (!poste) return;
    const centre = poste.centres.find((c) => c.id === centreId);
    setCreating(null);
    setFamily(type.famille);
    setOpened({ id: null, revision: 0, sheet: createdSheet(type, poste, centre, project) });
  };

  return (
    <div className="maintenance-page stack">
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={onBack}>
          <ArrowLeftIcon size={16} /> {project.name}
        </Button>
      </div>
      <header className="page-header">
        <div>
          <h1 {...screenHeading}>Fiches de maintenance</h1>
          <p className="muted">{`${project.number} · ${sheetsText(items.length)}`}</p>
        </div>
        <div className="row">
          <button type="button" className="logo-chip" title="Logo imprimé sur les fiches du chantier" disabled={!editable} onClick={() => setPickingLogo(true)}>
            <LogoImage hash={settings.logoHash ?? null} label="Logo des fiches" size={24} />
            {settings.logoHash ? (projectLogos(project, companies).find((logo) => logo.hash === settings.logoHash)?.name ?? 'Logo défini') : 'Choisir le logo'}
          </button>
          {shown.length ? (
            <Button type="button" variant="outline" disabled={busy} onClick={() => void savePdf(shown, `${posteName} - Fiches de maintenance`)}>
              <FileIcon size={16} /> PDF du poste
            </Button>
          ) : null}
          {editable ? (
            <Button type="button" disabled={!poste} title={poste ? undefined : (hint ?? undefined)} onClick={() => setCreating({ family })}>
              <PlusIcon size={16} /> Nouvelle fiche
            </Button>
          ) : null}
        </div>
      </header>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      <NoticeBanner message={notice} onDone={() => setNotice('')} />
      {hint ? (
        <div className="card stack empty-state">
          <p>{hint}</p>
          {records !== null ? (
            <Button type="button" variant="outline" onClick={onBack}>
              Ouvrir les Données d’entrée
            </Button>
          ) : null}
        </div>
      ) : (
        <>
          <div className="mt-choices" role="group" aria-label="Postes">
            {postes.map((p) => (
              <button
                key={p.id}
                type="button"
                className="fa-chip"
                aria-pressed={p.id === poste?.id}
                onClick={() => {
                  setPosteId(p.id);
                  setCentreId(null);
                  setSelecting(null);
                  setSelected(new Set());
                }}
              >
                {p.name} <span className="fa-chip-count">{sheetsText(shownItems(items, p.id, null).length)}</span>
              </button>
            ))}
          </div>
          {poste?.centres.length ? (
            <div className="mt-choices" role="group" aria-label="Centres">
              <button type="button" className="fa-chip" aria-pressed={!centreId} onClick={() => setCentreId(null)}>
                Tous les centres
              </button>
              {poste.centres.map((centre) => (
                <button key={centre.id} type="button" className="fa-chip" aria-pressed={centre.id === centreId} title={`Zone d’action ${centre.from} → ${centre.to}`} onClick={() => setCentreId(centre.id)}>
                  {centre.name}{' '}
                  <span className="fa-chip-count">
                    {sheetsText(shownItems(items, poste.id, centre.id).length)}
                    {centre.pk ? ` · PK ${centre.pk}` : ''}
                  </span>
                </button>
              ))}
            </div>
          ) : null}
          <ExecutionDiagramSection
            project={project}
            poste={poste}
            items={items}
            editable={editable}
            onOpenInputData={onBack}
            onGenerated={(done) => {
              setFamily('campagne');
              setNotice(done);
              reload();
            }}
          />
          <section className="card stack" aria-label="Fiches du poste">
            <div className="fa-tabs" role="tablist" aria-label="Familles">
              {FAMILIES.map((f) => (
                <button key={f.id} type="button" role="tab" aria-selected={f.id === family} className="fa-tab" onClick={() => setFamily(f.id)}>
                  {f.label} <span className="fa-tab-count">{familyCount(shown, f.id)}</span>
                </button>
              ))}
            </div>
            {listing === null ? <p className="muted">Chargement des fiches…</p> : groups.length === 0 ? <p className="empty-state">{EMPTY_FAMILY[family]}</p> : null}
            {groups.map(({ type, items: groupItems }) => {
              const footer = settings.footers?.[type.id]?.trim();
              const inSelection = selecting === type.id;
              const chosen = groupItems.filter((item) => selected.has(item.id));
              const toggle = (id: string) =>
                setSelected((current) => {
                  const next = new Set(current);
                  if (next.has(id)) next.delete(id);
                  else next.add(id);
                  return next;
                });
              return (
                <section key={type.id} className="mt-type-group" aria-label={type.label}>
                  <div className="row mt-type-head">
                    <h2>{type.label}</h2>
                    <span className="muted">
                      {sheetsText(groupItems.length)}
                      {type.symbole ? ` · Sy ${type.symbole}` : ''}
                    </span>
                    <span className="row mt-type-tools">
                      {groupItems.length > 1 && !inSelection ? (
                        <Button
                          type="button"
                          variant="outline"
                          title={`Sélectionner plusieurs fiches ${type.label}`}
                          onClick={() => {
                            setSelecting(type.id);
                            setSelected(new Set());
                          }}
                        >
                          Sélectionner
                        </Button>
                      ) : null}
                      {footer ? (
                        <span className="mt-footer-chip" title="Bas de page imprimé sur toutes ces fiches">
                          {footer}
                        </span>
                      ) : null}
                      {editable ? (
                        <Button type="button" variant="outline" onClick={() => setFooterType(type)}>
                          {`Bas de page des fiches ${type.label}`}
                        </Button>
                      ) : null}
                      <Button type="button" variant="outline" disabled={busy} onClick={() => void savePdf(groupItems, `${posteName} - ${type.label}`)}>
                        {`PDF des fiches ${type.label}`}
                      </Button>
                      {editable && type.repere ? (
                        <Button type="button" variant="outline" onClick={() => setCreating({ family: type.famille, typeId: type.id })}>
                          <PlusIcon size={16} /> {`Nouvelle fiche ${type.label}`}
                        </Button>
                      ) : null}
                    </span>
                  </div>
                  {inSelection ? (
                    <div className="row mt-selection">
                      <label className="switch">
                        <input
                          type="checkbox"
                          aria-label="Sélectionner toutes ces fiches"
                          checked={chosen.length === groupItems.length}
                          onChange={() => setSelected(chosen.length === groupItems.length ? new Set() : new Set(groupItems.map((item) => item.id)))}
                        />
                        {chosen.length ? `${counted(chosen.length, 'fiche')} ${plural(chosen.length, 'sélectionnée')}` : 'Cochez les fiches'}
                      </label>
                      <Button type="button" variant="outline" disabled={!chosen.length || busy} onClick={() => void savePdf(chosen, `${posteName} - ${type.label} (${chosen.length})`)}>
                        <FileIcon size={16} /> PDF
                      </Button>
                      {editable ? (
                        <Button type="button" variant="outline" disabled={!chosen.length || busy} onClick={() => setDeletingMany(chosen)}>
                          <TrashIcon size={16} /> Supprimer
                        </Button>
                      ) : null}
                      <Button
                        type="button"
                        variant="ghost"
                        onClick={() => {
                          setSelecting(null);
                          setSelected(new Set());
                        }}
                      >
                        Annuler
                      </Button>
                    </div>
                  ) : null}
                  {centreSections(groupItems, poste?.centres ?? [], centreId).map((section) => (
                    <div key={section.title ?? 'all'} className="mt-section">
                      {section.title ? <h3 className="muted">{`${section.title} · ${section.items.length}`}</h3> : null}
                      <ul className="mt-rows">
                        {section.items.map((item) => {
                          const progress = rowProgress(item.sheet);
                          const isSelected = selected.has(item.id);
                          return (
                            <li key={item.id}>
                              <button
                                type="button"
                                className="mt-row"
                                title={progress.title}
                                aria-pressed={inSelection ? isSelected : undefined}
                                aria-label={inSelection ? `${markOrLabel(item.sheet)} : ${isSelected ? 'Retirer de la sélection' : 'Ajouter à la sélection'}` : undefined}
                                onClick={() => (inSelection ? toggle(item.id) : setOpened({ id: item.id, revision: item.revision, sheet: item.sheet }))}
                              >
                                {inSelection ? <input type="checkbox" tabIndex={-1} readOnly checked={isSelected} aria-hidden /> : null}
                                <strong>{markOrLabel(item.sheet)}</strong>
                                {progress.complete ? (
                                  <span className="mt-done">
                                    <CheckIcon size={14} /> Terminée
                                  </span>
                                ) : null}
                                <span className="muted">{progress.line}</span>
                                <span className="mt-progress" aria-hidden>
                                  <span style={{ width: `${progress.percent}%` }} />
                                </span>
                              </button>
                            </li>
                          );
                        })}
                      </ul>
                    </div>
                  ))}
                </section>
              );
            })}
          </section>
        </>
      )}
      {creating && poste ? (
        <NewSheetDialog
          poste={poste}
          items={shown}
          initialFamily={creating.family ?? family}
          initialTypeId={creating.typeId}
          onCancel={() => setCreating(null)}
          onOpen={(item) => {
            setCreating(null);
            setOpened({ id: item.id, revision: item.revision, sheet: item.sheet });
          }}
          onCreate={chooseType}
        />
      ) : null}
      {footerType ? (
        <FooterDialog
          type={footerType}
          stored={settings.footers?.[footerType.id] ?? ''}
          onCancel={() => setFooterType(null)}
          onSave={(text) => {
            const footers = { ...(settings.footers ?? {}) };
            if (text) footers[footerType.id] = text;
            else delete footers[footerType.id];
            setFooterType(null);
            void saveSettings(
              { logoHash: settings.logoHash ?? null, footers },
              text ? `Bas de page des fiches ${footerType.label} enregistré : il est imprimé sur toutes ces fiches du chantier.` : `Bas de page des fiches ${footerType.label} retiré.`,
            );
          }}
        />
      ) : null}
      {pickingLogo ? (
        <LogoPicker
          title="Logo des fiches du chantier"
          intro="Imprimé en haut à gauche de toutes les fiches de maintenance du chantier. Une fiche peut porter son propre logo."
          current={settings.logoHash ?? null}
          logos={projectLogos(project, companies)}
          inheritLabel="Sans logo"
          inheritNote="Aucun logo imprimé"
          inheritedHash={null}
          sampleTitle="FICHE DE MAINTENANCE"
          preview={{}}
          footnote="Les logos des entreprises se gèrent dans Entreprises."
          onChoose={(hash) => {
            setPickingLogo(false);
            void saveSettings(
              { logoHash: hash, ...(settings.footers ? { footers: settings.footers } : {}) },
              hash ? 'Logo des fiches du chantier enregistré : il est repris par toutes les fiches.' : 'Les fiches du chantier sont imprimées sans logo.',
            );
          }}
          onClose={() => setPickingLogo(false)}
        />
      ) : null}
      {deletingMany ? <DeleteManyDialog items={deletingMany} busy={busy} onCancel={() => setDeletingMany(null)} onConfirm={() => void deleteMany(deletingMany)} /> : null}
    </div>
  );
}
