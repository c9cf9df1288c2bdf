// The workspace frame: the sidebar of grouped pages, the top bar, the content
// area, the footer and the quick navigation; in field mode, no sidebar or
// footer but a bottom navigation of the field pages.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { User } from '../api/authClient';
import {
  AlertCircleIcon,
  ArrowRightIcon,
  BookIcon,
  BuildingIcon,
  ChevronLeftIcon,
  ClipboardCheckIcon,
  CopyIcon,
  CpuIcon,
  DatabaseIcon,
  FileIcon,
  GaugeIcon,
  HelpIcon,
  HomeIcon,
  HistoryIcon,
  LockIcon,
  MoonIcon,
  SearchIcon,
  SettingsIcon,
  ShieldIcon,
  SidebarIcon,
  SunIcon,
  TrainIcon,
  UsersIcon,
  WifiIcon,
  WifiOffIcon,
  WrenchIcon,
} from '../components/icons';
import { Avatar } from '../pages/settings/Avatar';
import { BrandName } from './AuthBrand';
import type { ConnectionStatus } from '../platform/connection';
import { FIELD_TABS, pageLabel, pageOffered, quickNavigationRows, SIDEBAR_GROUPS, type Page, type Viewer } from '../platform/navigation';
import type { Theme } from '../platform/preferences';
import { modalHeld, useModalFocus } from '../components/modalFocus';

const PAGE_ICONS: Partial<Record<Page, (props: { size?: number }) => ReactNode>> = {
  'Z.O.R.V.I.N': CpuIcon,
  'Tableau de bord': HomeIcon,
  Chantiers: FileIcon,
  Entreprises: BuildingIcon,
  Outils: WrenchIcon,
  Mémos: BookIcon,
  'Modes opératoires': FileIcon,
  'Cahiers VT': ClipboardCheckIcon,
  'CDV ITE': GaugeIcon,
  'Catalogue NS1': DatabaseIcon,
  Glossaire: BookIcon,
  Référentiels: CopyIcon,
  Utilisateurs: UsersIcon,
  Historique: HistoryIcon,
  Sauvegardes: DatabaseIcon,
  Aide: HelpIcon,
  Sécurité: ShieldIcon,
  Paramètres: SettingsIcon,
  'Mon travail': ClipboardCheckIcon,
};

function PageIcon({ page, size }: { page: Page; size?: number }) {
  const Icon = PAGE_ICONS[page] ?? SettingsIcon;
  return <Icon size={size} />;
}

function ConnectionIcon({ tone }: { tone: ConnectionStatus['tone'] }) {
  if (tone === 'green') return <WifiIcon size={16} />;
  if (tone === 'red') return <AlertCircleIcon size={16} />;
  return <WifiOffIcon size={16} />;
}

type SidebarProps = {
  page: Page;
  viewer: Viewer;
  collapsed: boolean;
  connection: ConnectionStatus;
  onNavigate: (page: Page) => void;
  onSearch: () => void;
  onToggle: () => void;
};

function Sidebar({ page, viewer, collapsed, connection, onNavigate, onSearch, onToggle }: SidebarProps) {
  // A label id holds no space: "ESPACE DE TRAVAIL" would name three ids.
  const groups = SIDEBAR_GROUPS.map((group) => ({
    ...group,
    labelId: `nav-${group.label.replaceAll(' ', '-')}`,
    pages: group.pages.filter((entry) => pageOffered(entry, viewer)),
  })).filter((group) => group.pages.length > 0);
  return (
    <aside className="app-sidebar">
      <div className="brand">
        <span className="brand-mark">
          <TrainIcon size={22} />
        </span>
        <span className="brand-text">
          <BrandName />
          <span className="brand-caption">ESPACE DE TRAVAIL</span>
        </span>
      </div>
      <button type="button" className="sidebar-search" onClick={onSearch} title="Rechercher">
        <SearchIcon size={16} />
        <span className="sidebar-search-label">Rechercher </span>
        <span className="keycap sidebar-search-label">Ctrl K</span>
      </button>
      <nav className="sidebar-nav" aria-label="Navigation principale">
        {pageOffered('Z.O.R.V.I.N', viewer) ? (
          <button
            type="button"
            className="nav-entry nav-assistant"
            title="Z.O.R.V.I.N"
            aria-current={page === 'Z.O.R.V.I.N' ? 'page' : undefined}
            onClick={() => onNavigate('Z.O.R.V.I.N')}
          >
            <span className="nav-assistant-icon">
              <PageIcon page="Z.O.R.V.I.N" />
            </span>
            <span className="nav-label">Z.O.R.V.I.N</span>
          </button>
        ) : null}
        {groups.map((group) => (
          <div key={group.label} className="nav-group" role="group" aria-labelledby={group.labelId}>
            <span id={group.labelId} className="nav-group-label">
              {group.label}
            </span>
            {group.pages.map((entry) => (
              <button
                key={entry}
                type="button"
                className="nav-entry"
                title={pageLabel(entry)}
                aria-current={entry === page ? 'page' : undefined}
                onClick={() => onNavigate(entry)}
              >
                <PageIcon page={entry} />
                <span className="nav-label">{pageLabel(entry)}</span>
              </button>
            ))}
          </div>
        ))}
      </nav>
      <div className="sidebar-foot">
        <span className="sidebar-connection" data-tone={connection.tone} title={connection.detail}>
          <ConnectionIcon tone={connection.tone} />
          <span className="nav-label">{connection.label}</span>
        </span>
        <button
          type="button"
          className="icon-button"
          aria-label={collapsed ? 'Développer la navigation' : 'Réduire la navigation'}
          title={collapsed ? 'Développer la navigation' : 'Réduire la navigation'}
          onClick={onToggle}
        >
          {collapsed ? <SidebarIcon /> : <ChevronLeftIcon />}
        </button>
      </div>
    </aside>
  );
}

type TopBarProps = {
  page: Page;
  fieldMode: boolean;
  user: User;
  connection: ConnectionStatus;
  checking: boolean;
  reauthenticationRequired: boolean;
  theme: Theme;
  onPill: () => void;
  onTheme: () => void;
  onLock: () => void;
  onProfile: () => void;
  /** Shown first among the header's actions (the synchronisation control in central mode). */
  topActions?: ReactNode;
};

function TopBar(props: TopBarProps) {
  const { connection, fieldMode } = props;
  const bar = useRef<HTMLElement>(null);

  useLayoutEffect(() => {
    const element = bar.current;
    if (!fieldMode || !element) return;
    const root = document.documentElement;
    const write = () => root.style.setProperty('--terrain-top', `${element.getBoundingClientRect().height}px`);
    write();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(write);
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      root.style.removeProperty('--terrain-top');
    };
  }, [fieldMode]);

  const tooltip = `${connection.label} · ${connection.detail}${props.reauthenticationRequired ? '' : ' · Cliquer pour vérifier la connexion'}`;
  return (
    <header ref={bar} className="topbar">
      <p className="topbar-trail">
        <span className="topbar-prefix">Votre espace / </span>
        <strong>{pageLabel(props.page)}</strong>
      </p>
      <div className="topbar-actions">
        {props.topActions}
        <button
          type="button"
          className="connection-pill"
          data-tone={connection.tone}
          aria-label={connection.label}
          aria-busy={props.checking}
          title={tooltip}
          onClick={props.onPill}
        >
          <span className="status-dot" data-tone={connection.tone} aria-hidden="true" />
          <span className="connection-pill-label">{connection.label}</span>
        </button>
        <button type="button" className="icon-button" aria-label="Changer de thème" title="Changer de thème" onClick={props.onTheme}>
          {props.theme === 'dark' ? <SunIcon /> : <MoonIcon />}
        </button>
        <button type="button" className="icon-button" aria-label="Verrouiller la session" title="Verrouiller la session" onClick={props.onLock}>
          <LockIcon />
        </button>
        <button type="button" className="avatar-button" aria-label="Ouvrir mon profil" title="Ouvrir mon profil" onClick={props.onProfile}>
          <Avatar user={props.user} />
        </button>
      </div>
    </header>
  );
}

function QuickNavigation({ viewer, onNavigate, onClose }: { viewer: Viewer; onNavigate: (page: Page) => void; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const rows = quickNavigationRows(query, viewer);
  const dialog = useModalFocus({ onEscape: onClose });
  return (
    <div
      className="modal-overlay quick-navigation"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialog} className="modal quick-navigation-dialog" role="dialog" aria-modal="true" aria-label="Navigation rapide">
        <div className="quick-navigation-search">
          <SearchIcon />
          <input
            autoFocus
            aria-label="Rechercher une page"
            placeholder="Rechercher une page…"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          <button type="button" className="button button-ghost is-small" onClick={onClose}>
            Fermer
          </button>
        </div>
        <ul className="quick-navigation-rows">
          {rows.map((page) => (
            <li key={page}>
              <button
                type="button"
                onClick={() => {
                  onNavigate(page);
                  onClose();
                }}
              >
                <PageIcon page={page} size={18} />
                <span>{pageLabel(page)}</span>
                <ArrowRightIcon size={16} />
              </button>
            </li>
          ))}
        </ul>
        <p className="quick-navigation-note">Navigation rapide · La recherche métier sera ajoutée avec les données.</p>
      </div>
    </div>
  );
}

function BottomNavigation({ current, onNavigate }: { current: Page; onNavigate: (page: Page) => void }) {
  const [pending, setPending] = useState<Page>();
  useEffect(() => setPending(undefined), [current]);
  const go = (page: Page) => {
    setPending(page);
    onNavigate(page);
  };
  return (
    <nav className="bottom-navigation" aria-label="Navigation terrain">
      {FIELD_TABS.map((tab) => (
        <button
          key={tab.page}
          type="button"
          aria-label={tab.page}
          aria-current={(pending ?? current) === tab.page ? 'page' : undefined}
          onPointerDown={() => go(tab.page)}
          onClick={(event) => {
            if (event.detail === 0) go(tab.page);
          }}
        >
          <PageIcon page={tab.page} size={21} />
          <span>{tab.label}</span>
        </button>
      ))}
    </nav>
  );
}

export type WorkspaceProps = {
  page: Page;
  viewer: Viewer;
  fieldMode: boolean;
  version: string;
  connection: ConnectionStatus;
  checking: boolean;
  reauthenticationRequired: boolean;
  theme: Theme;
  children: ReactNode;
  onNavigate: (page: Page) => void;
  onPill: () => void;
  onTheme: () => void;
  onLock: () => void;
  topActions?: ReactNode;
};

export function Workspace(props: WorkspaceProps) {
  const { viewer, fieldMode } = props;
  const [collapsed, setCollapsed] = useState(false);
  const [quickOpen, setQuickOpen] = useState(false);
  const content = useRef<HTMLElement>(null);

  // Each page opens at its top, whatever the previous one was scrolled to.
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [props.page]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        // Never a second modal over an open one.
        if (!modalHeld()) setQuickOpen(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const frameClass = ['app-frame', collapsed ? 'is-collapsed' : '', fieldMode ? 'is-field' : ''].filter(Boolean).join(' ');
  return (
    <div className={frameClass} data-terrain={fieldMode ? 'true' : undefined}>
      {!fieldMode ? (
        <Sidebar
          page={props.page}
          viewer={viewer}
          collapsed={collapsed}
          connection={props.connection}
          onNavigate={props.onNavigate}
          onSearch={() => setQuickOpen(true)}
          onToggle={() => setCollapsed((value) => !value)}
        />
      ) : null}
      <div className="workspace">
        <TopBar
          page={props.page}
          fieldMode={fieldMode}
          user={viewer.user}
          connection={props.connection}
          checking={props.checking}
          reauthenticationRequired={props.reauthenticationRequired}
          theme={props.theme}
          onPill={props.onPill}
          onTheme={props.onTheme}
          onLock={props.onLock}
          onProfile={() => props.onNavigate('Paramètres')}
          topActions={props.topActions}
        />
        <main className="content" ref={content}>
          {props.children}
        </main>
        {!fieldMode ? (
          <footer className="app-footer">
            <span>Corvantile Studio · version {props.version}</span>
            <span>{props.connection.footer}</span>
          </footer>
        ) : (
          <BottomNavigation current={props.page} onNavigate={props.onNavigate} />
        )}
      </div>
      {quickOpen ? <QuickNavigation viewer={viewer} onNavigate={props.onNavigate} onClose={() => setQuickOpen(false)} /> : null}
    </div>
  );
}
