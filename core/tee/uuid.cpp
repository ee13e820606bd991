// The wire form of a UUID is big-endian in its first three fields.
#include <string.h>
#include <tee/uuid.h>

void tee_uuid_from_octets(TEE_UUID *d, const uint8_t *s)
{
	d->timeLow = (uint32_t)s[0] << 24 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 8 | s[3];
	d->timeMid = (uint16_t)(s[4] << 8 | s[5]);
	d->timeHiAndVersion = (uint16_t)(s[6] << 8 | s[7]);
	memcpy(d->clockSeqAndNode, s + 8, sizeof(d->clockSeqAndNode));
}

void tee_uuid_to_octets(uint8_t *d, const TEE_UUID *s)
{
	d[0] = s->timeLow >> 24;
	d[1] = s->timeLow >> 16;
	d[2] = s->timeLow >> 8;
	d[3] = s->timeLow;
	d[4] = s->timeMid >> 8;
	d[5] = s->timeMid;
	d[6] = s->timeHiAndVersion >> 8;
	d[7] = s->timeHiAndVersion;
	memcpy(d + 8, s->clockSeqAndNode, sizeof(s->clockSeqAndNode));
}
