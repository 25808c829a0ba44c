-- Retention: the plant keeps what its settings say and shows that it does. The maintenance
-- program (k6_plantd --maintain, as the database's owner) drops whole month partitions of the
-- pictures, oldest first, while they are older than keep_pictures_months or their tables are
-- larger than keep_pictures_gb, and deletes runs and operation-log entries older than their
-- years; every action is written to k6_store.maintenance_log, which viewers read.
--
-- A month that was dropped stays dropped: its partition is replaced by an empty table under the
-- same name that skips every row sent into it (a month's partition that is a plain table is one
-- the lines send to through k6_store.picture), so that a line PC still holding the month's files
-- (it purges by its own settings) does not bring it back by sending it again. Runs and log
-- entries older than what is kept are skipped in the same way. Whether a month's pictures are
-- still there is asked of k6_store.picture_month_kept, not of the partition's name.

-- What the settings were at the last maintenance, and the times before which runs and log
-- entries are no longer kept. One row.
CREATE TABLE k6_store.retention_settings (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    keep_pictures_months integer NOT NULL CHECK (keep_pictures_months BETWEEN 2 AND 600),
    keep_pictures_gb numeric NOT NULL CHECK (keep_pictures_gb > 0),
    keep_runs_years integer NOT NULL CHECK (keep_runs_years BETWEEN 1 AND 100),
    keep_log_years integer NOT NULL CHECK (keep_log_years BETWEEN 1 AND 100),
    runs_before date NOT NULL,
    log_before date NOT NULL,
    set_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- The months whose pictures were dropped.
CREATE TABLE k6_store.retired_picture_month (
    month date PRIMARY KEY CHECK (month = date_trunc('month', month)),
    retired_at timestamptz NOT NULL DEFAULT clock_timestamp(),
    rows bigint NOT NULL,
    bytes bigint NOT NULL
);

CREATE SEQUENCE k6_store.maintenance_seq AS bigint;

-- One row per action of a maintenance run, and one when it finished (with the sizes after it)
-- or failed (with why).
CREATE TABLE k6_store.maintenance_log (
    log_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    maintenance_id bigint NOT NULL,
    at timestamptz NOT NULL DEFAULT clock_timestamp(),
    action text NOT NULL CHECK (action IN ('drop_picture_month', 'delete_runs', 'delete_oplog',
        'finished', 'failed')),
    subject text NOT NULL DEFAULT '',
    rows bigint NOT NULL DEFAULT 0,
    bytes bigint NOT NULL DEFAULT 0,
    picture_bytes bigint,
    database_bytes bigint
);
CREATE INDEX maintenance_log_run ON k6_store.maintenance_log (maintenance_id);
CREATE INDEX maintenance_log_action_at ON k6_store.maintenance_log (action, at);

-- The month partitions of the pictures, whatever each is beneath (a table, or itself partitioned,
-- by line for instance): found by their one-month range, measured over their whole tree
-- (tables, TOAST and indexes).
CREATE VIEW k6_store.picture_month AS
SELECT c.oid::regclass AS relid, c.relname AS name, b.m[1]::timestamp::date AS month,
       (SELECT coalesce(sum(pg_total_relation_size(t.relid)), 0)::bigint
        FROM pg_partition_tree(c.oid) t) AS bytes,
       i.inhdetachpending AS detach_pending,
       EXISTS (SELECT 1 FROM k6_store.retired_picture_month r
               WHERE r.month = b.m[1]::timestamp::date) AS retired
FROM pg_inherits i
JOIN pg_class c ON c.oid = i.inhrelid
CROSS JOIN LATERAL regexp_match(pg_get_expr(c.relpartbound, c.oid),
    'FROM \(''([^'']+)''\) TO \(''([^'']+)''\)') AS b(m)
WHERE i.inhparent = 'k6_store.picture'::regclass
  AND b.m[2]::timestamp = b.m[1]::timestamp + interval '1 month'
  AND date_trunc('month', b.m[1]::timestamp) = b.m[1]::timestamp;

CREATE FUNCTION k6_store.skip_retired_row() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RETURN NULL;
END $$;

-- After its detach: the month's tables go, an empty partition that skips what is sent takes
-- their place under the same name, and the drop is recorded. One transaction.
CREATE FUNCTION k6_store.retire_picture_month(part regclass, p_month date, p_rows bigint,
    p_bytes bigint, p_maintenance bigint) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    part_name name := (SELECT c.relname FROM pg_class c WHERE c.oid = part);
BEGIN
    IF EXISTS (SELECT 1 FROM pg_inherits i WHERE i.inhrelid = part) THEN
        RAISE EXCEPTION '% is still a partition of the pictures', part;
    END IF;
    -- Not while a line makes the month's partition anew.
    PERFORM pg_advisory_xact_lock(hashtext('k6_store.picture'));
    EXECUTE format('DROP TABLE %s', part);
    EXECUTE format('CREATE TABLE k6_store.%I (LIKE k6_store.picture INCLUDING DEFAULTS'
                   ' INCLUDING CONSTRAINTS INCLUDING STORAGE)', part_name);
    EXECUTE format('CREATE TRIGGER retired BEFORE INSERT ON k6_store.%I FOR EACH ROW'
                   ' EXECUTE FUNCTION k6_store.skip_retired_row()', part_name);
    EXECUTE format('ALTER TABLE k6_store.picture ATTACH PARTITION k6_store.%I'
                   ' FOR VALUES FROM (%L) TO (%L)', part_name, p_month::timestamp,
                   (p_month + interval '1 month')::timestamp);
    INSERT INTO k6_store.retired_picture_month (month, rows, bytes)
    VALUES (p_month, p_rows, p_bytes)
    ON CONFLICT (month) DO UPDATE SET retired_at = excluded.retired_at,
        rows = k6_store.retired_picture_month.rows + excluded.rows,
        bytes = k6_store.retired_picture_month.bytes + excluded.bytes;
    INSERT INTO k6_store.maintenance_log (maintenance_id, action, subject, rows, bytes)
    VALUES (p_maintenance, 'drop_picture_month', to_char(p_month, 'YYYY-MM'), p_rows, p_bytes);
END $$;

-- Whether the pictures of a month are there: its partition is attached and was not dropped by
-- retention. For a restore, which tells the line what it cannot have back.
CREATE FUNCTION k6_store.picture_month_kept(p_month date) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM k6_store.picture_month p
                   WHERE p.month = date_trunc('month', p_month)::date
                     AND NOT p.retired AND NOT p.detach_pending)
$$;

-- The settings in force, and the skipping of runs and log entries sent again from before what
-- is kept: a trigger whose condition holds the time itself, so that rows of the kept years pay
-- no function call.
CREATE FUNCTION k6_store.set_retention(p_pictures_months integer, p_pictures_gb numeric,
    p_runs_years integer, p_log_years integer, p_runs_before date, p_log_before date)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    INSERT INTO k6_store.retention_settings AS s (keep_pictures_months, keep_pictures_gb,
        keep_runs_years, keep_log_years, runs_before, log_before)
    VALUES (p_pictures_months, p_pictures_gb, p_runs_years, p_log_years, p_runs_before,
        p_log_before)
    ON CONFLICT (one) DO UPDATE SET keep_pictures_months = excluded.keep_pictures_months,
        keep_pictures_gb = excluded.keep_pictures_gb, keep_runs_years = excluded.keep_runs_years,
        keep_log_years = excluded.keep_log_years, runs_before = excluded.runs_before,
        log_before = excluded.log_before, set_at = clock_timestamp();
    DROP TRIGGER IF EXISTS retired ON k6_store.run;
    EXECUTE format('CREATE TRIGGER retired BEFORE INSERT ON k6_store.run FOR EACH ROW'
                   ' WHEN (coalesce(NEW.started_at, NEW.ended_at) < %L)'
                   ' EXECUTE FUNCTION k6_store.skip_retired_row()', p_runs_before::timestamp);
    DROP TRIGGER IF EXISTS retired ON k6_store.oplog;
    EXECUTE format('CREATE TRIGGER retired BEFORE INSERT ON k6_store.oplog FOR EACH ROW'
                   ' WHEN (NEW.at < %L) EXECUTE FUNCTION k6_store.skip_retired_row()',
                   p_log_before::timestamp);
END $$;

REVOKE ALL ON FUNCTION k6_store.picture_month_kept(date) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION k6_store.picture_month_kept(date) TO k6_line;
REVOKE ALL ON FUNCTION k6_store.skip_retired_row(),
    k6_store.retire_picture_month(regclass, date, bigint, bigint, bigint),
    k6_store.set_retention(integer, numeric, integer, integer, date, date) FROM PUBLIC;

-- The read interface.

-- A run whose pictures' month was dropped keeps its row and counts; pictures_kept says so.
CREATE OR REPLACE VIEW k6.run_summary AS
SELECT l.name AS line, r.task_file, r.customer, r.order_no, r.product, r.operator, r.copies,
       r.started_at, r.ended_at, r.sheets, r.ng,
       r.run_id, r.running_seconds, r.work_date, r.copies_text,
       r.version, r.version > 1 AS changed,
       NOT EXISTS (SELECT 1 FROM k6_store.retired_picture_month m
                   WHERE m.month >= date_trunc('month', r.started_at)
                     AND m.month <= r.ended_at) AS pictures_kept
FROM k6_store.current_run r
JOIN k6_store.line l ON l.line_id = r.line_id;

CREATE OR REPLACE VIEW k6.run_versions AS
SELECT l.name AS line, r.task_file, r.version, r.sent_at, r.started_at, r.ended_at, r.sheets,
       r.ng, r.file_bytes, r.sha256, r.run_id,
       NOT EXISTS (SELECT 1 FROM k6_store.run n WHERE n.line_id = r.line_id
                   AND n.task_file = r.task_file AND n.version > r.version) AS current,
       r.file_data IS NOT NULL AS file_kept,
       NOT EXISTS (SELECT 1 FROM k6_store.retired_picture_month m
                   WHERE m.month >= date_trunc('month', r.started_at)
                     AND m.month <= r.ended_at) AS pictures_kept
FROM k6_store.run r
JOIN k6_store.line l ON l.line_id = r.line_id;

-- Every month that has a partition: its size now, and whether its pictures were dropped (when,
-- how many, how large they were). A function, not a view: the sizes are the tables' on this
-- server, which a restored copy of the same rows does not share.
CREATE FUNCTION k6.picture_month_sizes()
RETURNS TABLE (month date, bytes bigint, retired boolean, retired_at timestamptz,
    retired_rows bigint, retired_bytes bigint)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT p.month, p.bytes, p.retired, r.retired_at, r.rows, r.bytes
    FROM k6_store.picture_month p
    LEFT JOIN k6_store.retired_picture_month r ON r.month = p.month
    ORDER BY p.month
$$;
REVOKE ALL ON FUNCTION k6.picture_month_sizes() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION k6.picture_month_sizes() TO k6_reader;

CREATE VIEW k6.retention AS
SELECT s.keep_pictures_months, s.keep_pictures_gb, s.keep_runs_years, s.keep_log_years,
       s.runs_before, s.log_before, s.set_at
FROM k6_store.retention_settings s;

CREATE VIEW k6.maintenance_log AS
SELECT m.maintenance_id, m.at, m.action, m.subject, m.rows, m.bytes, m.picture_bytes,
       m.database_bytes, m.log_id
FROM k6_store.maintenance_log m;

GRANT SELECT ON k6.run_summary, k6.run_versions, k6.retention, k6.maintenance_log TO k6_reader;
