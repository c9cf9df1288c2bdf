// The front end's layers, held by ESLint's own no-restricted-imports and
// no-restricted-syntax. From the bottom up:
//   base      lib/, components/, styles/, print/: imports the base alone;
//   platform  api/ (every call to the native side) and platform/ (the
//             services: rights, preferences, connection, session clock,
//             navigation…): imports the base and the platform;
//   features  every other folder: imports anything but the frame;
//   frame     shell/ and main.tsx: imports anything.
// A relative import names its top folder after as many "../" as its file
// lies deep in src/, so each layer gets one rule set per depth. Outside api/,
// no code but a test takes `invoke` or reaches the host's bridge itself.
// Run with --no-inline-config (npm run lint): no comment turns a rule off.
import tsParser from '@typescript-eslint/parser';

const BASE = ['lib', 'components', 'styles', 'print'];
const PLATFORM = ['api', 'platform'];
const FRAME = ['shell', 'main'];
const DEPTHS = [1, 2, 3, 4, 5];
const SOURCES = '*.{ts,tsx}';
const TESTS = ['**/*.test.{ts,tsx}', '**/*.testing.{ts,tsx}', 'src/testSetup.ts'];

const layers = [
  { name: 'base', folders: BASE, forbidden: (up) => `^${up}(?!(?:${BASE.join('|')})/)` },
  // A client names the documents it carries by their feature's types alone.
  {
    name: 'platform',
    folders: ['api'],
    calls: true,
    forbidden: (up) => `^${up}(?:${FRAME.join('|')})(?:/|\\.tsx?$|$)`,
    valuesForbidden: (up) => `^${up}(?!(?:${[...BASE, ...PLATFORM].join('|')})/)`,
  },
  { name: 'platform', folders: ['platform'], forbidden: (up) => `^${up}(?!(?:${[...BASE, ...PLATFORM].join('|')})/)` },
  { name: 'features', folders: null, forbidden: (up) => `^${up}(?:${FRAME.join('|')})(?:/|\\.tsx?$|$)` },
];
const ruled = [...BASE, ...PLATFORM, 'shell'];

/** The files of a layer `depth` folders deep in src/ (1: straight in its top folder). */
function filesAt(layer, depth) {
  const below = '*/'.repeat(depth - 1);
  const folders = layer.folders?.length === 1 ? layer.folders[0] : `{${layer.folders?.join(',')}}`;
  if (layer.folders) return { files: [`src/${folders}/${below}${SOURCES}`] };
  return { files: [`src/*/${below}${SOURCES}`], ignores: ruled.map((folder) => `src/${folder}/**`) };
}

const CALLS = 'Calls to the native side go in src/api/<area>.ts.';
const invoke = { regex: '(?:^|/)api/transport$', importNames: ['invoke'], message: CALLS };
const bridge = [
  { selector: "MemberExpression[property.name='__CORVANTILE_BRIDGE__']", message: CALLS },
  { selector: 'Literal[value=/\\x2F__invoke\\x2F/]', message: CALLS },
];

// A selector's regular expression ends at its first slash: slashes as \x2F.
const selectorRegex = (regex) => regex.replaceAll('/', '\\x2F');

/** The rules of a layer's files `depth` deep; a test may call the native side's double itself. */
function rules(layer, depth, test) {
  const up = `(?:\\.\\./){${depth}}`;
  const message = `The ${layer.name} layer imports nothing from a layer above it.`;
  const forbidden = layer.forbidden(up);
  const valuesForbidden = layer.valuesForbidden?.(up) ?? forbidden;
  const patterns = [{ regex: forbidden, message }];
  if (valuesForbidden !== forbidden) patterns.push({ regex: valuesForbidden, allowTypeImports: true, message });
  const syntax = [
    { selector: `ImportExpression > Literal[value=/${selectorRegex(valuesForbidden)}/]`, message },
    { selector: `TSImportType Literal[value=/${selectorRegex(forbidden)}/]`, message },
  ];
  if (!test && !layer.calls) {
    patterns.push(invoke);
    syntax.push(...bridge);
  }
  return { 'no-restricted-imports': ['error', { patterns }], 'no-restricted-syntax': ['error', ...syntax] };
}

export default [
  { ignores: ['node_modules/**', 'e2e/**', 'test-output/**', 'public/**', 'build-tools/**', 'checks/**', 'scripts/**', '*.config.*'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
  },
  ...layers.flatMap((layer) =>
    DEPTHS.flatMap((depth) => {
      const at = filesAt(layer, depth);
      return [
        { ...at, rules: rules(layer, depth, false) },
        ...TESTS.map((tests) => ({ ...at, files: [[at.files[0], tests]], rules: rules(layer, depth, true) })),
      ];
    }),
  ),
];
