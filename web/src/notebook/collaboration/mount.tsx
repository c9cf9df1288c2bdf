// "Mon travail" as the editor page's tab of shared data.

import { tabScreens, type TabScreenProps } from '../editorTabs';
import { CollaborationPanel } from './CollaborationPanel';
import './collaboration.css';

function WorkTab({ notebook, notebookId, project, identity, rights, flush, markShared }: TabScreenProps) {
  return (
    <CollaborationPanel
      id={notebookId}
      projectId={project.id}
      cahier={notebook}
      me={identity.actorId}
      name={identity.name}
      visa={identity.visa}
      manager={rights.manage}
      onFlush={flush}
      onActive={markShared}
    />
  );
}

tabScreens.work = WorkTab;
