// The benchmark page of the live sheet preview, built with the front end's
// own plugins (sheet models, PDF.js resources, fonts) into a folder that the
// benchmark packs as the window host's assets.
import { fileURLToPath } from 'node:url';
import frontEnd from '../../web/vite.config';

const web = fileURLToPath(new URL('../../web/', import.meta.url));

export default {
  ...frontEnd,
  root: fileURLToPath(new URL('.', import.meta.url)),
  // the page's own imports resolve in the front end's packages
  resolve: {
    ...frontEnd.resolve,
    alias: [
      { find: '@debian-fonts', replacement: '/usr/share/fonts/truetype' },
      { find: /^(react|react-dom)(\/.*)?$/, replacement: `${web}node_modules/$1$2` },
    ],
  },
  server: { ...frontEnd.server, fs: { allow: [web, '/usr/share/fonts/truetype'] } },
};
