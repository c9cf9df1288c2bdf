// The controls at the end of a notebook fiche's operation line, as the fiche
// view mounts them: the FDM button when the project page gave an opener of
// maintenance sheets, the Relevés menu and the link to the fiche the line
// names. The changes they make to the notebook go through the view's change.

import { createContext, useContext } from 'react';
import type { Project } from '../api/projects';
import { catalogueOf, entryShown, ficheFromEntry, isTranscribed, NOT_TRANSCRIBED, shownNumber } from '../notebook/fiches/catalogue';
import { insertionIndex } from '../notebook/fiches/blocks';
import type { FicheChange } from '../notebook/fiches/ficheChange';
import type { Fiche, Notebook } from '../notebook/model';
import { notebookWording } from '../notebook/words';
import { FdmControl, FicheLinkControl, RelevesMenu } from './FicheLinks';
import { chooseSurvey, lineControls, linkedFicheNumber, surveyLines, surveyOf } from './ficheLinks';

/** What the project page gives the notebook screens to open a maintenance sheet. */
export type MaintenanceOpener = { project: Project; openSheet: (sheetId: string) => void };

export const MaintenanceOpenerContext = createContext<MaintenanceOpener | null>(null);

type Props = {
  label: string;
  fiche: Fiche;
  notebook: Notebook;
  mayPoint: boolean;
  mayAdd: boolean;
  createdBy: string;
  change: FicheChange;
  onOpen: (ficheId: string) => void;
};

export function OperationLineControls({ label, fiche, notebook, mayPoint, mayAdd, createdBy, change, onOpen }: Props) {
  const opener = useContext(MaintenanceOpenerContext);
  const { fdm, releves } = lineControls(label);
  const cover = notebook.header;
  return (
    <span className="mt-line-controls">
      {fdm && opener ? (
        <FdmControl
          project={opener.project}
          fiche={{ template: fiche.template, number: shownNumber(fiche.template), identification: fiche.identification, templateTitle: fiche.templateTitle }}
          coverPlace={`${cover.location ?? ''} ${cover.centre ?? ''}`}
          openSheet={opener.openSheet}
        />
      ) : null}
      {releves ? (
        <RelevesMenu
          label={label}
          identification={fiche.identification}
          survey={(family) => {
            const survey = surveyOf(notebook, family, fiche.identification);
            return survey ? { exists: true, lines: surveyLines(survey, fiche.identification) } : { exists: false };
          }}
          canPoint={mayPoint}
          canAddFiches={mayAdd}
          managerWord={notebookWording(notebook).responsibleOf}
          onChoose={(family) => {
            let opened = '';
            change((copy, target) => void (opened = chooseSurvey(copy, target, family, { canPoint: mayPoint, createdBy })));
            if (opened) onOpen(opened);
          }}
        />
      ) : null}
      <NamedFicheLink label={label} fiche={fiche} notebook={notebook} mayAdd={mayAdd} createdBy={createdBy} change={change} onOpen={onOpen} />
    </span>
  );
}

/** The fiche a line names ("voir fiche N") for the same installation: opened, or created after this fiche's block. */
function NamedFicheLink({ label, fiche, notebook, mayAdd, createdBy, change, onOpen }: Omit<Props, 'mayPoint'>) {
  const number = linkedFicheNumber(label);
  const entry = number === null ? undefined : catalogueOf(notebook).fiches.find((candidate) => entryShown(candidate) === number);
  if (!number || !entry) return null;
  const identification = fiche.identification.trim() || entry.title;
  const wanted = identification.toLocaleLowerCase('fr');
  const held = notebook.fiches.find((candidate) => candidate.kind === 'unit' && candidate.template === entry.number && candidate.identification.trim().toLocaleLowerCase('fr') === wanted);
  if (!held && mayAdd && !isTranscribed(entry)) return <small className="cvt-muted">{`Fiche ${number} : ${NOT_TRANSCRIBED}`}</small>;
  const create = () => {
    const made = { ...ficheFromEntry(entry, 'unit', identification), createdBy, ...(fiche.centre ? { centre: fiche.centre } : {}) };
    change((copy) => void copy.fiches.splice(insertionIndex(copy.fiches, fiche.id), 0, made));
    onOpen(made.id);
  };
  return (
    <FicheLinkControl
      number={number}
      templateTitle={entry.title}
      identification={held?.identification ?? identification}
      exists={Boolean(held)}
      canCreate={mayAdd}
      onOpen={() => held && onOpen(held.id)}
      onCreate={create}
    />
  );
}
