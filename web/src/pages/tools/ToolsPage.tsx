// The page "Outils": the catalogue of field calculators, each opened below a
// breadcrumb. Which tool is open is not kept: the page opens on the catalogue.

import { useState } from 'react';
import { ArrowLeftIcon, ArrowRightIcon, CpuIcon, PlusIcon } from '../../components/icons';
import { InsulationCalculator } from './InsulationCalculator';
import { InsulationFaultSearch } from './InsulationFaultSearch';
import { LampTransformerSetting } from './LampTransformerSetting';
import { toolCatalogue, toolCount, type ToolId } from './toolCatalogue';
import { ToolPicture } from './ToolPictures';
import { useScreenHeading } from '../../components/screenFocus';

function ToolScreen({ id }: { id: ToolId }) {
  if (id === 'defaut-isolement') return <InsulationFaultSearch />;
  if (id === 'transfo-feux') return <LampTransformerSetting />;
  return <InsulationCalculator />;
}

export function ToolsPage() {
  const screenHeading = useScreenHeading();
  const [open, setOpen] = useState<ToolId>();

  if (open) {
    const entry = toolCatalogue.find((tool) => tool.id === open) ?? toolCatalogue[0];
    return (
      <div className="page tools-page">
        <nav className="tool-breadcrumb" aria-label="Fil d’Ariane">
          <button type="button" className="tool-back" data-terrain-back onClick={() => setOpen(undefined)}>
            <ArrowLeftIcon size={16} />
            <span> Outils</span>
          </button>
          <span className="tool-breadcrumb-separator" aria-hidden="true">
            /
          </span>
          <span aria-current="page">{entry.title}</span>
        </nav>
        <ToolScreen id={entry.id} />
      </div>
    );
  }

  return (
    <div className="page tools-page">
      <header className="tools-header">
        <div className="page-title">
          <span className="eyebrow">Modules métier</span>
          <h1 {...screenHeading}>Outils</h1>
          <p>Calculateurs de terrain, rapides et fiables, utilisables sans connexion.</p>
        </div>
        <div className="tools-header-meta">
          <span className="tools-pill">
            <CpuIcon size={16} />
            <span>Calcul local</span>
          </span>
          <span className="tools-count">
            <strong>{toolCatalogue.length}</strong>
            {toolCount(toolCatalogue.length).replace(/^\d+/, '')}
          </span>
        </div>
      </header>
      <div className="tools-grid">
        {toolCatalogue.map((tool) => (
          <button
            key={tool.id}
            type="button"
            className="tool-card"
            data-tool={tool.id}
            aria-labelledby={`tool-${tool.id}-title`}
            aria-describedby={`tool-${tool.id}-description`}
            onClick={() => setOpen(tool.id)}
          >
            <span className="tool-card-picture">
              <ToolPicture id={tool.id} />
            </span>
            <span className="tool-card-kicker">{tool.kicker}</span>
            <strong className="tool-card-title" id={`tool-${tool.id}-title`}>
              {tool.title}
            </strong>
            <span className="tool-card-description" id={`tool-${tool.id}-description`}>
              {tool.description}
            </span>
            <span className="tool-card-tags">
              {tool.tags.map((tag) => (
                <span key={tag} className="tool-chip">
                  {tag}
                </span>
              ))}
            </span>
            <span className="tool-card-open">
              Ouvrir l’outil <ArrowRightIcon size={16} />
            </span>
          </button>
        ))}
        <div className="tool-card is-coming" aria-disabled="true">
          <span className="tool-card-coming-icon">
            <PlusIcon size={22} />
          </span>
          <strong className="tool-card-title">D’autres outils arrivent</strong>
          <span className="tool-card-description">Chute de tension, sections de câble, conversions…</span>
        </div>
      </div>
    </div>
  );
}
