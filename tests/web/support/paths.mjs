// Where the tests find what the build made: the site, the teacher's
// screen, the tests' programs, web_reference and the other host tools, and
// Debian's Chromium; each may be set in the environment.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');

export const paths = {
  site: process.env.LESSON_SITE || path.join(root, 'build-web/site'),
  testSite: process.env.LESSON_TEST_SITE || path.join(root, 'build-web/test-site'),
  teacher: process.env.LESSON_TEACHER || path.join(root, 'build-web/teacher'),
  reference: process.env.LESSON_REFERENCE || path.join(root, 'build/tests/web_reference'),
  snapshot: process.env.LESSON_SNAPSHOT || path.join(root, 'build/snapshot'),
  checkCost: process.env.LESSON_CHECK_COST || path.join(root, 'build/bench/check_cost'),
  chromium: process.env.CHROMIUM || '/usr/bin/chromium',
};
