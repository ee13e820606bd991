/* What the kit's sources share: the heap from the TA's header source and
 * the parameter conversions between the GlobalPlatform form and the
 * kernel's block. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_internal_api.h>
#include <ta_head.h>
#include <utee_types.h>

extern uint8_t ta_heap[];
extern const size_t ta_heap_size;
extern const struct ta_head ta_head;

void *malloc(size_t size);
void free(void *p);
void *realloc(void *p, size_t size);

/* Every parameter into the block (outputs too: their buffers and sizes). */
void utee_params_from_ta(struct utee_params *up, uint32_t types, const TEE_Param *params);
/* Parameters out of the block: all of them (into_ta) or the outputs only. */
void utee_params_to_ta(TEE_Param *params, uint32_t types, const struct utee_params *up,
		       int outputs_only);
