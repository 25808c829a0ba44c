-- A run's NG pictures come in the order its line's history page shows them: by time (then
-- station and name for pictures of the same moment). Which pictures belong to the run is
-- unchanged: result code -8 or above, taken from the second of its start to the second of its
-- end.
CREATE OR REPLACE FUNCTION k6.run_ng_pictures(run bigint)
RETURNS SETOF k6.picture_index
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    r record;
BEGIN
    SELECT rr.line_id, rr.task_file, rr.started_at, rr.ended_at, l.name AS line_name INTO r
    FROM k6_store.run rr JOIN k6_store.line l ON l.line_id = rr.line_id
    WHERE rr.run_id = run;
    IF NOT FOUND OR r.started_at IS NULL OR r.ended_at IS NULL THEN
        RETURN;
    END IF;
    -- The time range as values: the planner then reads only the partitions and the index
    -- range it covers.
    RETURN QUERY
    SELECT r.line_name, p.file_name, p.station, p.taken_at, p.seq, p.kind, r.task_file, p.bytes,
           p.picture_id, p.result_code, run
    FROM k6_store.picture p
    WHERE p.line_id = r.line_id
      AND p.taken_at >= r.started_at AND p.taken_at < r.ended_at + interval '1 second'
      AND p.kind = 'ng' AND p.result_code >= -8
    ORDER BY p.taken_at, p.station, p.file_name;
END $$;
