// Every test starts as a fresh page would: no settings reading kept from the one before,
// and no reading of the entry page taken yet.

import { beforeEach } from 'vitest';
import { forgetTakenReadings } from '$lib/bridge/early';
import { endSharing } from '$lib/services/config';

beforeEach(() => {
  endSharing();
  forgetTakenReadings();
});
