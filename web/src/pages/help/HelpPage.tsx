// The page "Aide": a searchable directory of guides, each a numbered
// procedure beside an animated, fictitious demonstration, a small glossary of
// field terms and a closing principle.

import { useEffect, useState } from 'react';
import {
  ArrowRightIcon,
  BookIcon,
  CheckIcon,
  ChevronLeftIcon,
  ChevronRightIcon,
  ClipboardCheckIcon,
  HelpIcon,
  PauseIcon,
  PlayIcon,
  RestartIcon,
  ShieldIcon,
  SignalOffIcon,
  UsersIcon,
} from '../../components/icons';
import { AnomalyGuideDemo } from './AnomalyGuideDemo';
import { FIELD_GLOSSARY, GUIDES, matchingGuides } from './guides';
import { counted } from '../../lib/text';
import { useScreenHeading } from '../../components/screenFocus';

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function useSystemReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() => window.matchMedia?.(REDUCED_MOTION).matches ?? false);
  useEffect(() => {
    const query = window.matchMedia?.(REDUCED_MOTION);
    if (!query) return;
    const follow = () => setReduced(query.matches);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);
  return reduced;
}

export function HelpPage() {
  const screenHeading = useScreenHeading();
  const [selected, setSelected] = useState(0);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [step, setStep] = useState(0);
  const [playing, setPlaying] = useState(false);
  const reduced = useSystemReducedMotion();

  useEffect(() => {
    if (reduced) setPlaying(false);
  }, [reduced]);

  const guide = GUIDES[selected];
  const listed = matchingGuides(search);
  const last = guide.steps.length - 1;
  const current = guide.steps[step];

  const openGuide = (index: number) => {
    setSelected(index);
    setOpen(true);
    setStep(0);
    setPlaying(false);
  };
  const goTo = (index: number) => {
    setStep(index);
    setPlaying(false);
  };
  const togglePlay = () => {
    if (playing) return setPlaying(false);
    if (step === last) setStep(0);
    setPlaying(true);
  };
  const stepEnded = () => {
    if (step < last) setStep(step + 1);
    else setPlaying(false);
  };

  return (
    <div className="page cvs-help">
      <header className="help-hero">
        <span className="eyebrow">
          <BookIcon size={14} /> LE GUIDE TERRAIN
        </span>
        <h1 {...screenHeading}>Le centre d’aide Corvantile.</h1>
        <p className="lead">Des guides pratiques pour retrouver un geste, comprendre un terme et avancer sur le terrain.</p>
        <ul className="help-tags">
          <li>
            <UsersIcon size={16} /> Responsable &amp; agents VT
          </li>
          <li>
            <SignalOffIcon size={16} /> Avec ou sans réseau
          </li>
          <li>
            <ShieldIcon size={16} /> Chaque constat conservé
          </li>
        </ul>
      </header>

      <section className="card help-directory" aria-label="Rechercher un guide">
        <label className="field">
          <span className="field-label">Que souhaites-tu faire ?</span>
          <input type="search" placeholder="Rechercher : FA, réserve, MOE, clôturer…" value={search} onChange={(event) => setSearch(event.target.value)} />
        </label>
        <p className="muted">Cahier VT · Fiches d’anomalie · {counted(GUIDES.length, 'guide')}</p>
      </section>

      {open ? (
        <aside className="notice is-info help-before">
          <HelpIcon size={18} />
          <div>
            <strong>Avant de commencer</strong>
            <p>
              D’abord, toi et tes techniciens devez <strong>avoir installé la version la plus récente et synchronisé l’app</strong>. Les
              techniciens doivent déjà faire partie de l’<strong>Équipe VT du chantier</strong>.
            </p>
          </div>
        </aside>
      ) : null}

      <nav className="help-guides" aria-label="Parcours d’aide">
        {listed.map((entry) => {
          const index = GUIDES.indexOf(entry);
          return (
            <button key={entry.id} type="button" className="help-guide" aria-pressed={open && index === selected} onClick={() => openGuide(index)}>
              <span className="help-guide-icon">
                <ClipboardCheckIcon size={22} />
              </span>
              <span className="help-guide-text">
                <strong>{entry.title}</strong>
                <span>{entry.subtitle}</span>
              </span>
              <ArrowRightIcon />
            </button>
          );
        })}
      </nav>
      {search !== '' && listed.length === 0 ? (
        <p className="muted" role="status">
          Aucun guide trouvé. Essaie « FA », « MOE » ou « clôture ».
        </p>
      ) : null}

      {open ? (
        <>
          <div>
            <button
              type="button"
              className="button button-ghost is-small"
              onClick={() => {
                setOpen(false);
                setPlaying(false);
              }}
            >
              <ChevronLeftIcon size={16} /> Tous les guides
            </button>
          </div>
          <section className="help-workshop" aria-label={guide.title}>
            <div className="card help-instructions">
              <span className="eyebrow">
                FICHES D’ANOMALIE · {guide.duration}
              </span>
              <h2>{guide.title}</h2>
              <ol className="help-steps">
                {guide.steps.map((entry, index) => (
                  <li key={entry.title}>
                    <button type="button" aria-current={index === step ? 'step' : undefined} onClick={() => goTo(index)}>
                      <span className="help-step-number">{index < step ? <CheckIcon size={14} /> : index + 1}</span>
                      {entry.title}
                    </button>
                  </li>
                ))}
              </ol>
              <p className="help-tip">
                <HelpIcon size={18} />
                {guide.tip}
              </p>
            </div>
            <div className="help-demonstration">
              <p className="help-demo-label">
                <span className="pulse-dot" aria-hidden="true" />
                <strong>Démonstration illustrative</strong>
                <span className="muted">Données fictives · aucune saisie réelle</span>
              </p>
              <div className="mock-window" key={step}>
                <div className="mock-titlebar">
                  <span aria-hidden="true">● ● ●</span>
                  <span>Corvantile Studio</span>
                  <ShieldIcon size={14} />
                </div>
                <div className="mock-body">
                  <p className="mock-breadcrumb">
                    Chantiers <ChevronRightIcon size={12} /> Chantier exemple
                  </p>
                  <h3>{current.screen}</h3>
                  <p className="mock-summary">
                    <span>Fiches d’anomalie · Chantier exemple</span>
                    <span>Responsable VT · Julien</span>
                    <span className="badge is-accent">Suivi des FA</span>
                  </p>
                  <AnomalyGuideDemo step={step} playing={playing} reduced={reduced} onComplete={stepEnded} />
                </div>
              </div>
              <div className="help-caption" aria-live={playing ? 'off' : 'polite'}>
                <span className="eyebrow">
                  ÉTAPE {step + 1} / {guide.steps.length}
                </span>
                <strong>{current.title}</strong>
                <p>{current.text}</p>
              </div>
              <div className="help-player">
                <button type="button" className="button button-primary" onClick={togglePlay}>
                  {playing ? <PauseIcon /> : <PlayIcon />}
                  {playing ? 'Pause' : 'Lire la démonstration'}
                </button>
                <button type="button" className="icon-button" aria-label="Recommencer" title="Recommencer" onClick={() => goTo(0)}>
                  <RestartIcon />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Étape précédente"
                  title="Étape précédente"
                  disabled={step === 0}
                  onClick={() => goTo(step - 1)}
                >
                  <ChevronLeftIcon />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Étape suivante"
                  title="Étape suivante"
                  disabled={step === last}
                  onClick={() => goTo(step + 1)}
                >
                  <ChevronRightIcon />
                </button>
              </div>
            </div>
          </section>
        </>
      ) : null}

      <section className="card help-glossary" aria-labelledby="help-glossary-title">
        <h2 id="help-glossary-title">Le lexique du terrain</h2>
        {FIELD_GLOSSARY.map((entry) => (
          <details key={entry.term}>
            <summary>{entry.term}</summary>
            <p>{entry.text}</p>
          </details>
        ))}
      </section>

      <footer className="help-principle">
        <ShieldIcon size={20} />
        <p>
          <strong>Un principe à retenir</strong> Chaque personne signe son propre constat. Les désaccords se vérifient ; ils ne s’effacent pas.
        </p>
      </footer>
    </div>
  );
}
