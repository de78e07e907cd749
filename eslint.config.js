// The linter of the page scripts, their tests and the benchmarks' scripts:
// rules that catch faults (an undefined or unused name, unreachable code, a
// comparison that is always true, page modules importing each other), none
// about style; the layout is .prettierrc's. The packages live in scripts/style (scripts/install-deps
// installs them); scripts/check-style runs both.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./scripts/style/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');
const importX = require('eslint-plugin-import-x');

const faults = {
  ...js.configs.recommended.rules,
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
  'no-self-compare': 'error',
  'no-template-curly-in-string': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-unreachable-loop': 'error',
};

export default [
  { ignores: ['**/node_modules/**', 'build*/**'] },
  {
    // The pages, in the application's browser engine.
    files: ['src/ui/assets/**/*.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: globals.browser },
    plugins: { 'import-x': importX },
    // A module that imports one importing it back runs before its own
    // imports are ready; each name comes from its owner instead.
    rules: { ...faults, 'import-x/no-cycle': 'error' },
  },
  {
    // Node scripts that also hand functions to the page to run there.
    files: ['tests/**/*.js', 'tests/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
    rules: faults,
  },
];
