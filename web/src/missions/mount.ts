// Mounts the "Missions" tab on the notebook editor page, and tells the page
// whether to show it: on a bound workstation, or once missions touch the
// notebook; its counter is the notebook's active missions. A manager on a
// bound workstation may entrust a fiche from the fiche view.
import { useEffect, useState } from 'react';
import { BUSINESS_SYNCED } from '../api/projects';
import { tabScreens } from '../notebook/editorTabs';
import { missionsClient } from '../api/missions';
import { MissionsTab } from './MissionsTab';

tabScreens.missions = MissionsTab;

export function useMissionTab(projectId: string, notebookId: string): { missionsBound: boolean; activeMissions: number; mayEntrust: boolean } {
  const [tab, setTab] = useState({ missionsBound: false, activeMissions: 0, mayEntrust: false });
  useEffect(() => {
    let live = true;
    const read = () =>
      Promise.resolve()
        .then(() => missionsClient.list(projectId))
        .then(
          (listing) => {
            const touching = listing.missions.filter((listed) => listed.mission.targets.some((target) => target.cahierId === notebookId));
            if (live)
              setTab({
                missionsBound: listing.bound || touching.length > 0,
                activeMissions: touching.filter((listed) => listed.active).length,
                mayEntrust: listing.bound && listing.manager,
              });
          },
          () => undefined,
        );
    void read();
    window.addEventListener(BUSINESS_SYNCED, read);
    window.addEventListener('corvantile-business-changed', read);
    return () => {
      live = false;
      window.removeEventListener(BUSINESS_SYNCED, read);
      window.removeEventListener('corvantile-business-changed', read);
    };
  }, [projectId, notebookId]);
  return tab;
}
