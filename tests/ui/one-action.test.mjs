// The guard both pages run their user actions through.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { oneActionAtATime } from '../../src/ui/assets/one-action.js';

test('an action beside a running one is ignored, and a failure still ends its action', async () => {
  const shown = [];
  const around = [];
  const guard = oneActionAtATime({
    showError: (message) => shown.push(message),
    begin: () => around.push('begin'),
    end: () => around.push('end'),
  });
  let release;
  const first = guard.run(() => new Promise((resolve) => (release = resolve)));
  assert.equal(guard.running(), true);
  assert.equal(await guard.run(() => assert.fail('ran beside the first')), false);
  release();
  assert.equal(await first, true);

  const failed = await guard.run(async () => {
    throw new Error('занято');
  });
  assert.equal(failed, false);
  assert.equal(guard.running(), false);
  assert.equal(await guard.run(async () => {}), true);
  assert.deepEqual(shown, ['', '', 'занято', '']);
  assert.deepEqual(around, ['begin', 'end', 'begin', 'end', 'begin', 'end']);
});
