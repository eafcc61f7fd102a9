// Every test starts as a fresh page would: no settings reading kept from the one before.

import { beforeEach } from 'vitest';
import { endSharing } from '$lib/services/config';

beforeEach(() => {
  endSharing();
});
