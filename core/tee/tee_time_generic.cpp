// Each TA's persistent time: an offset from the system time per TA UUID,
// shared by every instance of the TA and kept in memory until reboot.
#include <kernel/mutex.h>
#include <kernel/tee_time.h>
#include <malloc.h>
#include <string.h>

#define MS_PER_SEC 1000

struct tee_ta_time_offs {
	TEE_UUID uuid;
	TEE_Time offs;
	bool positive;
};

// Instances of one TA on two cores may set and read at once, and an
// append moves the table.
static struct mutex tee_time_mutex = MUTEX_INITIALIZER;
static struct tee_ta_time_offs *tee_time_offs;
static size_t tee_time_num_offs;

static bool time_lt(const TEE_Time *a, const TEE_Time *b)
{
	return a->seconds < b->seconds || (a->seconds == b->seconds && a->millis < b->millis);
}

// a - b for a not earlier than b, milliseconds below 1000 in both.
static TEE_Time time_sub(const TEE_Time *a, const TEE_Time *b)
{
	TEE_Time r = { a->seconds - b->seconds, a->millis - b->millis };

	if (a->millis < b->millis) {
		r.seconds--;
		r.millis += MS_PER_SEC;
	}
	return r;
}

static struct tee_ta_time_offs *find_offs(const TEE_UUID *uuid)
{
	for (size_t n = 0; n < tee_time_num_offs; n++)
		if (!memcmp(&tee_time_offs[n].uuid, uuid, sizeof(*uuid)))
			return tee_time_offs + n;
	return NULL;
}

TEE_Result tee_time_ta_set_offs(const TEE_UUID *uuid, const TEE_Time *offs, bool positive)
{
	struct tee_ta_time_offs *o = NULL;
	TEE_Result res = TEE_SUCCESS;

	mutex_lock(&tee_time_mutex);
	o = find_offs(uuid);
	if (!o) {
		o = (struct tee_ta_time_offs *)realloc(tee_time_offs,
						       (tee_time_num_offs + 1) * sizeof(*o));
		if (!o) {
			res = TEE_ERROR_OUT_OF_MEMORY;
			goto out;
		}
		tee_time_offs = o;
		o += tee_time_num_offs++;
		o->uuid = *uuid;
	}
	o->offs = *offs;
	o->positive = positive;
out:
	mutex_unlock(&tee_time_mutex);
	return res;
}

TEE_Result tee_time_set_ta_time(const TEE_UUID *uuid, const TEE_Time *time)
{
	TEE_Time now = { };
	TEE_Result res = TEE_SUCCESS;
	bool positive = false;

	if (time->millis >= MS_PER_SEC)
		return TEE_ERROR_BAD_PARAMETERS;
	res = tee_time_get_sys_time(&now);
	if (res)
		return res;
	positive = time_lt(&now, time);
	TEE_Time offs = positive ? time_sub(time, &now) : time_sub(&now, time);
	return tee_time_ta_set_offs(uuid, &offs, positive);
}

TEE_Result tee_time_get_ta_time(const TEE_UUID *uuid, TEE_Time *time)
{
	struct tee_ta_time_offs *o = NULL;
	struct tee_ta_time_offs e = { };
	TEE_Time now = { };
	TEE_Result res = TEE_SUCCESS;

	mutex_lock(&tee_time_mutex);
	o = find_offs(uuid);
	if (o)
		e = *o;
	mutex_unlock(&tee_time_mutex);
	if (!o)
		return TEE_ERROR_TIME_NOT_SET;

	res = tee_time_get_sys_time(&now);
	if (res)
		return res;
	if (e.positive) {
		time->seconds = now.seconds + e.offs.seconds;
		time->millis = now.millis + e.offs.millis;
		if (time->millis >= MS_PER_SEC) {
			time->seconds++;
			time->millis -= MS_PER_SEC;
		}
		if (time_lt(time, &now))
			return TEE_ERROR_OVERFLOW;
	} else {
		*time = time_sub(&now, &e.offs);
		if (time_lt(&now, time))
			return TEE_ERROR_OVERFLOW;
	}
	return TEE_SUCCESS;
}
